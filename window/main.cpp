/*
 * Sets up the application, then builds, loads, centres and shows the form before entering the
 * event loop.
 */
#include <QApplication>

#include "frm_tavik.h"
#include "program_font.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavik"));
    UseProgramFont();

    frmTavik form(QCoreApplication::applicationDirPath());
    form.Load();
    form.centerOnScreen();
    form.show();
    return app.exec();
}
