/*
 * Works out the frame, title and contents rectangles of a group box from its font, then paints
 * from those same rectangles so that layout and drawing agree. subControlRect() holds the geometry
 * and drawComplexControl() asks it for the frame and the title, so a change there moves both.
 * Other controls, and calls without a group box option, go to the base style.
 */
#include "group_box_style.h"

#include <QPainter>
#include <QStyleOptionGroupBox>

namespace {

constexpr int kTitleIndent = 8;  // from the frame's left edge to the title
constexpr int kTitleGap = 2;     // on each side of the title, where the line is broken

}  // namespace

QRect GroupBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                    SubControl part, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box) return QProxyStyle::subControlRect(control, option, part, widget);
    const QRect r = box->rect;
    const int titleHeight = box->fontMetrics.height();
    const int titleWidth = box->fontMetrics.horizontalAdvance(box->text) + 2 * kTitleGap;
    switch (part) {
        case SC_GroupBoxFrame:
            // Half the title's height puts the top line through the title's middle: with a font 16
            // pixels high, the line lies 8 pixels below the box's top.
            return r.adjusted(0, titleHeight / 2, 0, 0);
        case SC_GroupBoxLabel:
            // A long title is capped so that the indent stays free on both sides: a box 100 pixels
            // wide gives it at most 84.
            return QRect(r.left() + kTitleIndent, r.top(), std::min(titleWidth, r.width() - 2 * kTitleIndent),
                         titleHeight);
        case SC_GroupBoxContents:
            return r.adjusted(2, titleHeight + 1, -2, -2);
        default:
            return QProxyStyle::subControlRect(control, option, part, widget);
    }
}

void GroupBoxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box)
        return QProxyStyle::drawComplexControl(control, option, painter, widget);
    // an etched frame (the styles' own group box frames add their own title room), then the title over
    // a gap in its top line
    const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(box->palette.color(QPalette::Mid));
    // A one-pixel pen covers one pixel more than the rectangle's size, so this leaves the last row
    // and column to the light rectangle, drawn one pixel further down and right.
    painter->drawRect(frame.adjusted(0, 0, -2, -2));
    painter->setPen(box->palette.color(QPalette::Light));
    painter->drawRect(frame.adjusted(1, 1, -1, -1));
    painter->restore();
    const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
    // Must come after the frame and before the text, since it wipes out both frame lines behind
    // the title.
    painter->fillRect(label, box->palette.window());
    proxy()->drawItemText(painter, label, Qt::AlignCenter | Qt::TextShowMnemonic, box->palette,
                          box->state & State_Enabled, box->text, QPalette::WindowText);
}
