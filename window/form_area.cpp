#include "form_area.h"

FormArea::FormArea(QWidget* parent) : QWidget(parent) {
    resize(kDesignSize);
    setMinimumWidth(kDesignSize.width());  // the controls never shrink
}

void FormArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize more = extra();
    int growsBottom = 0;
    for (const Placed& p : m_placed)
        if (p.grows) growsBottom = p.design.bottom();
    for (const Placed& p : m_placed) {
        if (p.grows)
            p.widget->setGeometry(p.design.adjusted(0, 0, more.width(), more.height()));
        else if (p.design.top() > growsBottom)
            p.widget->move(p.design.topLeft() + QPoint(0, more.height()));  // its size is its own
    }
}
