/*
 * Turns text typed into a field into a number, or nothing when it is not wholly one.
 * ParseFieldNumber rewrites the text in plain C form while checking it, then has std::from_chars
 * read that copy. FieldFloorWithin builds on it for whole numbers within bounds.
 */
#include "field_number.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <string>

std::optional<double> ParseFieldNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    const QString localeSeparator = QLocale().decimalPoint();
    // Written out in the plain C form, character by character, so nothing is read by locale rules.
    std::string plain;
    plain.reserve(std::size_t(trimmed.size()));
    bool digits = false, separator = false, exponent = false;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        // A sign may open the number or its exponent: "-1e-5" passes, "1-5" is refused.
        const bool atStart = plain.empty() || plain.back() == 'e';
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            plain += char(c.unicode());
            digits = true;
        } else if ((c == QLatin1Char('+') || c == QLatin1Char('-')) && atStart) {
            plain += char(c.unicode());
        } else if (!separator && !exponent &&
                   (c == QLatin1Char('.') || trimmed.mid(i, localeSeparator.size()) == localeSeparator)) {
            plain += '.';
            separator = true;
            // The loop's own ++i steps past the separator's last character. Only one separator is
            // taken, so with a decimal comma "1,5" becomes "1.5" but "1.234,5" is refused.
            i += c == QLatin1Char('.') ? 0 : localeSeparator.size() - 1;
        } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && digits && !exponent) {
            plain += 'e';
            exponent = true;
            digits = false;  // the exponent needs digits of its own
        } else {
            return std::nullopt;
        }
    }
    // Refuses empty text, a lone sign or point, and "1e"; it also ensures plain.front() below has
    // a character to read.
    if (!digits) return std::nullopt;
    if (plain.front() == '+') plain.erase(0, 1);  // from_chars takes no plus sign
    if (const auto e = plain.find("e+"); e != std::string::npos) plain.erase(e + 1, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (end != plain.data() + plain.size()) return std::nullopt;
    // out of range means huge (not finite) or tiny (zero for our purposes)
    if (error == std::errc::result_out_of_range)
        return plain.find("e-") != std::string::npos ? std::optional(0.0) : std::nullopt;
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> FieldFloorWithin(const QString& text, std::int64_t lo, std::int64_t hi) {
    const std::optional<double> value = ParseFieldNumber(text);
    if (!value) return std::nullopt;
    const double floor = std::floor(*value);
    // The bounds apply after rounding down: with 0 to 2, "2.9" gives 2, while "-0.5" becomes -1
    // and is refused.
    if (floor < double(lo) || floor > double(hi)) return std::nullopt;
    return static_cast<std::int64_t>(floor);
}
