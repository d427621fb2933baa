#include <QApplication>
#include <QFont>

#include "frm_tavik.h"
#include "picture_box.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavik"));
    // A narrow, metric-compatible sans face at the classic dialog size, so every caption fits the
    // window's fixed layout.
    QFont font(QStringLiteral("Liberation Sans Narrow"));
    font.setPixelSize(11);
    QApplication::setFont(font);

    frmTavik form(QCoreApplication::applicationDirPath());
    form.Load();
    form.centerOnScreen();
    form.show();
    form.picImage->setFocus(Qt::OtherFocusReason);
    return app.exec();
}
