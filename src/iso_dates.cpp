#include "iso_dates.h"

#include "errors.h"
#include "text_rules.h"

#include <QList>

#include <algorithm>
#include <string_view>

namespace lorvan::iso_dates {

namespace {

constexpr int kMaxYear = 9999;

template <class Ch>
using View = std::basic_string_view<Ch>;

bool is_digit(char32_t c) noexcept { return c >= U'0' && c <= U'9'; }

// Reads exactly `count` ASCII digits at `pos`.
template <class Ch>
bool read_digits(View<Ch> s, std::size_t pos, std::size_t count, int& out) noexcept {
    if (pos + count > s.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t c = s[pos + i];
        if (!is_digit(c)) return false;
        value = value * 10 + static_cast<int>(c - U'0');
    }
    out = value;
    return true;
}

bool in_year_range(const QDate& date) noexcept {
    // QDate has no year 0: the day before 0001-01-01 is in year -1.
    return date.isValid() && date.year() >= 1 && date.year() <= kMaxYear;
}

std::optional<QDate> week_date(int year, int week, int weekday) {
    if (weekday < 1 || weekday > 7 || week < 1) return std::nullopt;
    const QDate new_year(year, 1, 1);
    const int first_weekday = new_year.dayOfWeek();  // 1 = Monday
    // An ISO year has 53 weeks when it begins on a Thursday, or on a
    // Wednesday in a leap year.
    const bool long_year = first_weekday == 4 || (first_weekday == 3 && QDate::isLeapYear(year));
    if (week > (long_year ? 53 : 52)) return std::nullopt;
    // 4 January always lies in week 1.
    const QDate jan4(year, 1, 4);
    const QDate week1_monday = jan4.addDays(1 - jan4.dayOfWeek());
    const QDate date = week1_monday.addDays(qint64(week - 1) * 7 + (weekday - 1));
    if (!in_year_range(date)) return std::nullopt;
    return date;
}

// One of the six date forms, filling the whole of `d`.
template <class Ch>
std::optional<QDate> date_of(View<Ch> d) {
    int year = 0;
    if (!read_digits(d, 0, 4, year) || year < 1) return std::nullopt;
    std::size_t pos = 4;
    const bool dashed = d.size() > 4 && d[4] == Ch('-');
    if (dashed) ++pos;
    if (pos < d.size() && d[pos] == Ch('W')) {
        ++pos;
        int week = 0;
        if (!read_digits(d, pos, 2, week)) return std::nullopt;
        pos += 2;
        int weekday = 1;  // Monday when the weekday is left out
        if (pos < d.size()) {
            if (dashed) {
                if (d[pos] != Ch('-')) return std::nullopt;
                ++pos;
            }
            if (!read_digits(d, pos, 1, weekday)) return std::nullopt;
            ++pos;
        }
        if (pos != d.size()) return std::nullopt;
        return week_date(year, week, weekday);
    }
    int month = 0;
    int day = 0;
    if (!read_digits(d, pos, 2, month)) return std::nullopt;
    pos += 2;
    if (dashed) {
        if (pos >= d.size() || d[pos] != Ch('-')) return std::nullopt;
        ++pos;
    }
    if (!read_digits(d, pos, 2, day)) return std::nullopt;
    pos += 2;
    if (pos != d.size() || !QDate::isValid(year, month, day)) return std::nullopt;
    return QDate(year, month, day);
}

// Where the date of a date-time ends. The date forms differ in length, so the
// characters after the year decide; a week date followed by more digits is
// read so that the time keeps an even number of digits.
template <class Ch>
std::optional<std::size_t> date_length(View<Ch> s) {
    const std::size_t n = s.size();
    if (n == 7) return 7;
    if (s[4] == Ch('-')) {
        if (s[5] != Ch('W')) return 10;
        if (n > 8 && s[8] == Ch('-')) {
            if (n == 9) return std::nullopt;
            return (n > 10 && is_digit(s[10])) ? 8 : 10;
        }
        return 8;
    }
    if (s[4] == Ch('W')) {
        std::size_t end = 7;
        while (end < n && is_digit(s[end])) ++end;
        const std::size_t run = end - 7;
        return (run == 1 || (run >= 2 && run % 2 == 0)) ? 8 : 7;
    }
    return 8;
}

struct Clock {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
};

// HH, HHMM, HH:MM, HHMMSS or HH:MM:SS, then after the seconds only an optional
// fraction; fills the whole of `t`. Ranges are the caller's business.
template <class Ch>
std::optional<Clock> clock_of(View<Ch> t) {
    int parts[3] = {0, 0, 0};
    std::size_t pos = 0;
    bool colons = false;
    for (int part = 0; part < 3; ++part) {
        if (!read_digits(t, pos, 2, parts[part])) return std::nullopt;
        pos += 2;
        if (pos == t.size() || part == 2) break;
        if (part == 0) colons = t[pos] == Ch(':');
        if (colons) {
            if (t[pos] != Ch(':')) return std::nullopt;
            ++pos;
        }
    }
    Clock clock{parts[0], parts[1], parts[2], 0};
    if (pos == t.size()) return clock;
    // Only the seconds may carry a fraction; its first six digits count.
    if (t[pos] != Ch('.') && t[pos] != Ch(',')) return std::nullopt;
    ++pos;
    if (pos == t.size()) return std::nullopt;
    int micro = 0;
    int used = 0;
    for (; pos < t.size(); ++pos) {
        if (!is_digit(t[pos])) return std::nullopt;
        if (used < 6) {
            micro = micro * 10 + static_cast<int>(t[pos] - Ch('0'));
            ++used;
        }
    }
    for (; used < 6; ++used) micro *= 10;
    clock.microsecond = micro;
    return clock;
}

bool minutes_and_seconds_in_range(const Clock& c) noexcept { return c.minute <= 59 && c.second <= 59; }

template <class Ch>
std::optional<DateTime> date_time_of(View<Ch> s) {
    if (s.size() < 7) return std::nullopt;
    const std::optional<std::size_t> length = date_length(s);
    if (!length) return std::nullopt;
    const std::optional<QDate> date = date_of(s.substr(0, std::min(*length, s.size())));
    if (!date) return std::nullopt;
    DateTime result;
    result.date = *date;
    if (s.size() <= *length) return result;

    // One separator character of any kind, then a time of day that must not be
    // empty.
    const View<Ch> rest = s.substr(*length + 1);
    if (rest.empty()) return std::nullopt;

    std::size_t zone = rest.size();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == Ch('+') || rest[i] == Ch('-') || rest[i] == Ch('Z')) {
            zone = i;
            break;
        }
    }
    const std::optional<Clock> clock = clock_of(rest.substr(0, zone));
    if (!clock || !minutes_and_seconds_in_range(*clock)) return std::nullopt;
    if (clock->hour == 24) {
        // The midnight at the end of the day, as 00:00 of the next one.
        if (clock->minute != 0 || clock->second != 0 || clock->microsecond != 0) return std::nullopt;
        const QDate next = result.date.addDays(1);
        if (!in_year_range(next)) return std::nullopt;
        result.date = next;
    } else if (clock->hour > 23) {
        return std::nullopt;
    } else {
        result.hour = clock->hour;
    }
    result.minute = clock->minute;
    result.second = clock->second;
    result.microsecond = clock->microsecond;

    if (zone == rest.size()) return result;
    if (rest[zone] == Ch('Z')) {
        if (zone + 1 != rest.size()) return std::nullopt;
        result.utc_offset_microseconds = 0;
        return result;
    }
    const std::optional<Clock> offset = clock_of(rest.substr(zone + 1));
    if (!offset || !minutes_and_seconds_in_range(*offset)) return std::nullopt;
    const std::int64_t magnitude =
        ((std::int64_t(offset->hour) * 60 + offset->minute) * 60 + offset->second) * 1000000 +
        offset->microsecond;
    if (magnitude >= std::int64_t(24) * 3600 * 1000000) return std::nullopt;
    result.utc_offset_microseconds = rest[zone] == Ch('-') ? -magnitude : magnitude;
    return result;
}

bool has_surrogates(QStringView text) noexcept {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
}

// Runs `parse` over code points. Texts without surrogates (nearly all) are
// read in place; the rest are widened so that a separator outside the BMP
// still counts as one character.
template <class Parse>
auto over_code_points(QStringView text, Parse parse) {
    if (!has_surrogates(text)) {
        return parse(View<char16_t>(text.utf16(), static_cast<std::size_t>(text.size())));
    }
    const QList<uint> wide = text.toUcs4();
    std::u32string code_points(wide.begin(), wide.end());
    return parse(View<char32_t>(code_points));
}

QString quoted_start(QStringView text) {
    // A CSV field may be very long; a sentence quotes only its start.
    constexpr qsizetype kShown = 64;
    const QString whole = text.toString();
    if (text_rules::code_point_length(whole) <= kShown) return QLatin1Char('"') + whole + QLatin1Char('"');
    qsizetype units = 0;
    for (qsizetype shown = 0; shown < kShown; ++shown) {
        units += (whole.at(units).isHighSurrogate() && units + 1 < whole.size()) ? 2 : 1;
    }
    return QLatin1Char('"') + whole.left(units) + QStringLiteral("\u2026\"");
}

}  // namespace

std::optional<QDate> parse_date(QStringView text) {
    return over_code_points(text, [](auto view) { return date_of(view); });
}

std::optional<DateTime> parse_date_time(QStringView text) {
    return over_code_points(text, [](auto view) { return date_time_of(view); });
}

QDate read_date(QStringView text) {
    if (std::optional<QDate> date = parse_date(text)) return *date;
    throw InvalidArgument(quoted_start(text) + QStringLiteral(" is not a valid date."));
}

DateTime read_date_time(QStringView text) {
    if (std::optional<DateTime> value = parse_date_time(text)) return *value;
    throw InvalidArgument(quoted_start(text) + QStringLiteral(" is not a valid date and time."));
}

}  // namespace lorvan::iso_dates
