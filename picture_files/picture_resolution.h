#pragma once

#include <QString>
#include <cmath>

// How large a picture is meant to print: its dots per inch, per centimetre or per metre, as its file
// gave them (JPEG's JFIF density, EXIF's and TIFF's X/YResolution and ResolutionUnit, PNG's pHYs,
// BMP's pixels per metre). Kept in the unit it came in, so a file saved in its own kind says exactly
// what it said; converted where another kind counts otherwise.
struct PictureResolution {
    enum class Unit { None, Inch, Centimetre, Metre };  // None: the file said nothing of print size
    double x = 0, y = 0;  // dots per unit, above 0 when known
    Unit unit = Unit::None;

    bool isKnown() const { return unit != Unit::None && x > 0 && y > 0 && std::isfinite(x) && std::isfinite(y); }
    double xPerInch() const { return x * inches(); }
    double yPerInch() const { return y * inches(); }
    double xPerMetre() const { return xPerInch() * kInchesPerMetre; }
    double yPerMetre() const { return yPerInch() * kInchesPerMetre; }
    // Dots per inch as the file meant them: a count per metre is rounded to whole dots, so 11811 a metre
    // (299.9994 dpi) is what 300 dpi becomes in a PNG, and is 300 again.
    double xInches() const { return snapped(xPerInch()); }
    double yInches() const { return snapped(yPerInch()); }
    // "300 dpi", or "300 x 150 dpi"
    QString describe() const {
        return xInches() == yInches() ? QStringLiteral("%1 dpi").arg(xInches(), 0, 'g', 6)
                                      : QStringLiteral("%1 x %2 dpi").arg(xInches(), 0, 'g', 6).arg(yInches(), 0, 'g', 6);
    }
    bool operator==(const PictureResolution&) const = default;

    static constexpr double kInchesPerMetre = 1 / 0.0254;

private:
    double snapped(double perInch) const {
        const double whole = std::round(perInch);
        return unit == Unit::Metre && std::abs(whole - perInch) <= 0.5 / kInchesPerMetre ? whole : perInch;
    }
    double inches() const {
        switch (unit) {
            case Unit::Inch: return 1;
            case Unit::Centimetre: return 2.54;
            case Unit::Metre: return 0.0254;
            case Unit::None: break;
        }
        return 0;
    }
};
