/*
 * Shows a warning through the presenter if one is set, otherwise in a modal box that blocks until
 * closed.
 */
#include "warning_box.h"

#include <QMessageBox>

void WarningBox::show(QWidget* parent, const QString& text, const QString& detail) const {
    if (m_presenter) {
        m_presenter(parent, text, detail);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavik"), text, QMessageBox::Ok, parent);
    box.setInformativeText(detail);
    box.exec();
}
