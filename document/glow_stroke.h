#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>

#include "glow_settings.h"
#include "prepared_mask.h"
#include "stamp_reach.h"

// One stroke the glow layer holds: the stamps of one press-to-release with one glow, in the order they
// were painted, at the pointer's canvas positions. A masked stroke keeps the mask it was painted with.
// A stroke not visible stays in the list but adds nothing to the layer.
struct GlowStroke {
    GlowSettings glow;
    QString maskHash;  // the mask's content hash, masked strokes only
    QImage mask;
    mdlTavik::PreparedMask preparedMask;
    QList<QPointF> at;  // each a float position, held exactly
    bool visible = true;

    // The canvas pixels a stamp of it at (x, y) may change.
    QRect reachAt(QPointF p) const {
        return StampReach(float(p.x()), float(p.y()), glow.radius, glow.masked ? preparedMask.width() : 0,
                          glow.masked ? preparedMask.height() : 0, glow.masked);
    }
    // The canvas pixels the whole stroke may change.
    QRect reach() const {
        QRect all;
        for (QPointF p : at) all |= reachAt(p);
        return all;
    }
};
