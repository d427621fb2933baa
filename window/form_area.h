#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QWidget>

// The window's controls, laid out as its design places them, in an area that may be larger than the
// design (a larger or maximised window) or, down to a smallest picture box, smaller: one widget, the
// picture box, takes the extra room, and everything below it moves with its bottom edge, keeping the
// design's positions relative to it. Nothing but the picture box changes size.
//
// The controls below the picture box may stand in a panel instead (a dock beside the picture), laid out
// there as they are below the box; the picture box then takes the whole area within the design's margins.
class FormArea : public QWidget {
    Q_OBJECT

public:
    // The area the design lays out: 431 x 625 pixels.
    static constexpr QSize kDesignSize{431, 625};
    // The least height the picture box keeps when the area is smaller than the design.
    static constexpr int kLeastBoxHeight = 64;

    explicit FormArea(QWidget* parent = nullptr);

    // Places `widget`, a child of this area, at its design geometry; `grows` for the picture box.
    template <class T>
    T* place(T* widget, const QRect& design, bool grows = false) {
        widget->setGeometry(design);
        m_placed.append({widget, design, grows});
        if (grows) setLimits();
        return widget;
    }
    // The room the picture box takes beyond its design size (negative when smaller).
    QSize extra() const { return size() - kDesignSize; }

    // The part of the design below the picture box, which a panel shows: 431 x 341 pixels.
    QSize controlsSize() const { return QSize(kDesignSize.width(), kDesignSize.height() - controlsTop()); }
    // Puts every control but the picture box into `panel`, a widget of controlsSize(), at its place in
    // the design's part below the box; with none, back in this area at its design place.
    void setControlsPanel(QWidget* panel);
    QWidget* controlsPanel() const { return m_panel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int controlsTop() const;
    // The picture box's margin in the design, kept round it when it is alone in the area.
    int controlsMargin() const;
    void setLimits();

    struct Placed {
        QWidget* widget;
        QRect design;
        bool grows;
    };
    QList<Placed> m_placed;
    QWidget* m_panel = nullptr;
};
