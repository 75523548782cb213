#include "text_rules.h"

#include <cstring>

#include <unicode/unistr.h>
#include <unicode/uchar.h>

namespace lorvan::text_rules {

bool is_space(char32_t c) noexcept {
    if (c >= 0x09 && c <= 0x0D) return true;
    if (c >= 0x1C && c <= 0x20) return true;
    if (c == 0x85 || c == 0xA0 || c == 0x1680) return true;
    if (c >= 0x2000 && c <= 0x200A) return true;
    return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {
// All white-space code points lie in the BMP, so a UTF-16 unit test is exact.
bool unit_is_space(QChar c) noexcept { return is_space(c.unicode()); }
}  // namespace

QString strip(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && unit_is_space(text.at(begin))) ++begin;
    while (end > begin && unit_is_space(text.at(end - 1))) --end;
    if (begin == 0 && end == text.size()) return text;
    return text.mid(begin, end - begin);
}

QStringList split(const QString& text) {
    QStringList parts;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || unit_is_space(text.at(i));
        if (space && start >= 0) {
            parts.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return parts;
}

QString casefold(const QString& text) {
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()),
                         static_cast<int32_t>(text.size()));
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

qsizetype code_point_length(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

int compare_code_points(const QString& a, const QString& b) noexcept {
    // UTF-16 order equals code-point order except that surrogates (which
    // encode code points above U+FFFF) sort below U+E000..U+FFFF. Shifting
    // units at or above U+E000 below the surrogate block restores the order.
    auto key = [](char16_t u) -> unsigned {
        if (u >= 0xE000) return u - 0x800u;
        if (u >= 0xD800) return u + 0x2000u;
        return u;
    };
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.utf16());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.utf16());
    // Long common prefixes are usual (sort keys of one category path), so the
    // prefix is skipped four units at a time; only the first difference counts.
    qsizetype i = 0;
    while (i + 4 <= n && std::memcmp(pa + i, pb + i, 4 * sizeof(char16_t)) == 0) i += 4;
    for (; i < n; ++i) {
        if (pa[i] != pb[i]) return key(pa[i]) < key(pb[i]) ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace lorvan::text_rules
