#pragma once

#include <QProxyStyle>

// Draws a group box's title on its top frame line, as the window's layout expects: the frame starts at
// the middle of the title, which breaks the line near the left corner, and the contents lie below the
// title. (Styles such as Fusion put the title above the frame line instead, which pushes the frame down
// onto the controls placed for the classic look.) Everything else is the application's style.
class GroupBoxStyle : public QProxyStyle {
public:
    GroupBoxStyle() = default;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};
