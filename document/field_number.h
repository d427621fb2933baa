#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The number a settings field holds: an optional sign, digits with at most one decimal separator, and
// an optional exponent ("1e1"), with spaces around it allowed. The separator is '.' or the user's
// locale's decimal separator (so "7.5" and, in a German locale, "7,5" both work). Group separators are
// never accepted, so no text means numbers a thousand apart in two locales. Nothing for text that is
// not such a finite number.
std::optional<double> ParseFieldNumber(const QString& text);

// The floor of a field's number if it lies within [lo, hi]; nothing otherwise.
std::optional<std::int64_t> FieldFloorWithin(const QString& text, std::int64_t lo, std::int64_t hi);
