#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <memory>

#include "color_management.h"

// How a view shows a picture's values on the screen: through the picture's colour profile to sRGB (the
// screen is taken to be sRGB, as pictures on the clipboard are). The view owns it, as a display owns
// its profile transform: the transform is made once for each picture profile and kept while pictures
// in the same profile follow one another (a refresh, a reopening), never at a redraw.
class DisplayTransform {
public:
    // For pictures in `profile` (sRGB where empty): the transform kept where the profile is the one it
    // was made for, made anew otherwise.
    void setPictureProfile(const QByteArray& profile);

    // Null where the picture's values are shown as they are.
    const color_management::ColorTransform* transform() const { return m_transform.get(); }

    // What a view may convert each row through as it draws it (the bytes apply() gives); null where the
    // transform has no such tables (or there is none), and apply() converts what was drawn.
    const MatrixShaper* rowTables() const { return m_transform ? m_transform->matrixShaper() : nullptr; }

    // `area` of an RGBX8888 or RGBA8888 image converted in place, on any number of threads; left as it
    // is where no conversion is needed.
    void apply(QImage& image, const QRect& area) const {
        if (m_transform) m_transform->apply(image, area);
    }

private:
    QByteArray m_profile;
    bool m_made = false;
    std::shared_ptr<const color_management::ColorTransform> m_transform;
};
