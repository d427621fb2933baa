#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cmath>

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
    // The canvas pixels the whole stroke may change: all its stamps' reaches together. A stamp's reach
    // only grows with its position, so it is worked out at the extreme positions alone, as the layer
    // asks it of every stroke.
    QRect reach() const {
        float left = 0, top = 0, right = 0, bottom = 0;
        bool any = false;
        for (QPointF p : at) {
            const float x = float(p.x()), y = float(p.y());
            if (!std::isfinite(x) || !std::isfinite(y)) continue;  // such a stamp reaches nothing
            if (!any) left = right = x, top = bottom = y, any = true;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
        if (!any) return {};
        return reachAt(QPointF(left, top)) | reachAt(QPointF(right, bottom));
    }
};
