#pragma once
// The program's own text rules. Qt's trimmed() misses U+001C..U+001F,
// toCaseFolded() is simple folding ("Straße" stays), and QString comparison
// works on UTF-16 units; every place that trims, folds, counts or orders
// text for the user goes through these helpers instead.

#include <QString>
#include <QStringList>

namespace lorvan::text_rules {

// The 29 white-space code points: U+0009..U+000D, U+001C..U+001F, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_space(char32_t c) noexcept;

// Removes white space at both ends.
QString strip(const QString& text);

// Splits at runs of white space; no empty parts.
QStringList split(const QString& text);

// Full Unicode case folding (ICU): "Straße" and "STRASSE" fold alike.
QString casefold(const QString& text);

// Number of Unicode code points.
qsizetype code_point_length(const QString& text);

// Orders by code point (not by UTF-16 unit): <0, 0, >0.
int compare_code_points(const QString& a, const QString& b) noexcept;
inline bool less_code_points(const QString& a, const QString& b) noexcept {
    return compare_code_points(a, b) < 0;
}

}  // namespace lorvan::text_rules
