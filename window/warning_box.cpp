#include "warning_box.h"

#include <QMessageBox>

void WarningBox::show(QWidget* parent, const QString& text) const {
    if (m_presenter) {
        m_presenter(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavik"), text, QMessageBox::Ok, parent);
    box.exec();
}
