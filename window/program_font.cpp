#include "program_font.h"

#include <QApplication>
#include <QFont>

void UseProgramFont() {
    QFont font(QStringLiteral("Liberation Sans Narrow"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    QApplication::setFont(font);
}
