#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The number a settings field holds: in the user's locale or in the plain C form (so "7.5" and, in a
// German locale, "7,5" both work), with spaces around it allowed. Nothing for text that is not a finite
// number.
std::optional<double> ParseFieldNumber(const QString& text);

// The floor of a field's number if it lies within [lo, hi]; nothing otherwise.
std::optional<std::int64_t> FieldFloorWithin(const QString& text, std::int64_t lo, std::int64_t hi);
