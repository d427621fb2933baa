/*
 * Gives a window an 11-pixel narrow font, with sans-serif as the fallback.
 */
#include "program_font.h"

#include <QFont>
#include <QWidget>

void UseProgramFont(QWidget& window) {
    QFont font(QStringLiteral("Liberation Sans Narrow"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    window.setFont(font);
}
