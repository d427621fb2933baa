/*
 * Turns the text of a settings field into a finite number, or into a whole one within bounds, with
 * an empty result for text that gives neither.
 */
#include "field_number.h"

#include <QLocale>
#include <cmath>

std::optional<double> ParseFieldNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    bool ok = false;
    double value = QLocale().toDouble(trimmed, &ok);
    if (!ok) value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> FieldFloorWithin(const QString& text, std::int64_t lo, std::int64_t hi) {
    const std::optional<double> value = ParseFieldNumber(text);
    if (!value) return std::nullopt;
    const double floor = std::floor(*value);
    // The floor is tested, not the number: 7.9 passes [0, 7] as 7, while -0.5 becomes -1 and
    // fails.
    if (floor < double(lo) || floor > double(hi)) return std::nullopt;
    return static_cast<std::int64_t>(floor);
}
