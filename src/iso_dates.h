#pragma once
// ISO 8601 dates and date-times as this program reads them: the deadline of a
// note, the entry time of an imported note and the Created/Updated times of
// imported key/value entries. The grammar lives here once so that both
// services and both grids accept exactly the same texts.
//
// Dates: YYYY-MM-DD, YYYYMMDD, YYYY-Www-D, YYYY-Www, YYYYWwwD, YYYYWww (ASCII
// digits, an upper-case W, year 0001..9999, proleptic Gregorian calendar).
// Date-times: such a date alone, or the date, any one separator character and a
// time of day HH[[:]MM[[:]SS[{.,}digits]]] (colons everywhere or nowhere),
// optionally followed by "Z" or a signed offset laid out like a time of day.
// Nothing is trimmed: callers strip first.

#include <QDate>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace lorvan::iso_dates {

struct DateTime {
    // An hour of 24 (the midnight that ends a day) is carried into the next day.
    QDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    // Offset from UTC; none when the text names no zone.
    std::optional<std::int64_t> utc_offset_microseconds;
};

// The date the whole text names, or none.
std::optional<QDate> parse_date(QStringView text);

// The date-time the whole text names, or none.
std::optional<DateTime> parse_date_time(QStringView text);

// As above, but a text that is not valid raises InvalidArgument with a sentence
// that quotes (the start of) the text.
QDate read_date(QStringView text);
DateTime read_date_time(QStringView text);

}  // namespace lorvan::iso_dates
