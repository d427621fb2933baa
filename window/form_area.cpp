/*
 * Works out each child's geometry from the design rectangle stored for it, not from where it
 * stands, so repeated resizes add up no error. m_placed is the shared list; its entry marked grows
 * sets the limits and the offsets of the others. setControlsPanel() moves those others between
 * this area and a panel, then lays out again.
 */
#include "form_area.h"

#include <QResizeEvent>

FormArea::FormArea(QWidget* parent) : QWidget(parent) {
    resize(kDesignSize);
    setLimits();
}

int FormArea::controlsTop() const {
    // With a box at 8, 8 sized 415 x 276, bottom() is 283 and the controls start at 284.
    for (const Placed& p : m_placed)
        if (p.grows) return p.design.bottom() + 1;
    return 0;
}

int FormArea::controlsMargin() const {
    for (const Placed& p : m_placed)
        if (p.grows) return p.design.left();
    return 0;
}

void FormArea::setLimits() {
    if (m_panel) {
        // the picture box alone, within the design's margins, at least as large as its least height
        const int margins = 2 * controlsMargin();
        setMinimumSize(margins + kLeastBoxHeight, margins + kLeastBoxHeight);
        return;
    }
    // the controls never shrink; the picture box down to its least height
    int boxHeight = kLeastBoxHeight;
    for (const Placed& p : m_placed)
        if (p.grows) boxHeight = p.design.height();
    // For a box 276 high in the design: 625 - 276 + 64 = 413.
    setMinimumSize(kDesignSize.width(), kDesignSize.height() - boxHeight + kLeastBoxHeight);
}

void FormArea::setControlsPanel(QWidget* panel) {
    if (panel == m_panel) return;
    m_panel = panel;
    const QPoint up(0, controlsTop());
    for (const Placed& p : m_placed) {
        if (p.grows) continue;
        p.widget->setParent(panel ? panel : this);
        p.widget->move(panel ? p.design.topLeft() - up : p.design.topLeft());
        // setParent() hides a widget, so it has to be shown again.
        p.widget->show();
    }
    setLimits();
    // The area's size may be unchanged, and then Qt sends no resize event, so the layout is run
    // directly.
    QResizeEvent event(size(), size());
    resizeEvent(&event);
}

void FormArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_panel) {
        for (const Placed& p : m_placed)
            if (p.grows) p.widget->setGeometry(rect().marginsRemoved(QMargins(controlsMargin(), controlsMargin(),
                                                                             controlsMargin(), controlsMargin())));
        return;
    }
    const QSize more = extra();
    int growsBottom = 0;
    for (const Placed& p : m_placed)
        if (p.grows) growsBottom = p.design.bottom();
    // Controls that start above the box's bottom edge stay where they are.
    for (const Placed& p : m_placed) {
        if (p.grows)
            p.widget->setGeometry(p.design.adjusted(0, 0, more.width(), more.height()));
        else if (p.design.top() > growsBottom)
            p.widget->move(p.design.topLeft() + QPoint(0, more.height()));  // its size is its own
    }
}
