/*
 * Checks the ISO 8601 date parsers: which texts parse_date and parse_date_time accept, the values
 * they return, and the InvalidArgument messages of read_date and read_date_time. The cases are
 * tables of UTF-16 literals run through one loop, and each failure reports its text.
 */
#include "errors.h"
#include "iso_dates.h"

#include <gtest/gtest.h>

namespace lorvan {
namespace {

// One table row: the text as a UTF-16 literal, so that cases with fullwidth digits or characters
// outside the BMP stay exact, and whether the parser must accept it.
struct DateCase {
    const char16_t* text;
    bool valid;
};

TEST(IsoDates, DateFormsAndRanges) {
    // Calendar and week dates are accepted in extended and basic forms, with or without a week
    // day; ordinal dates, month-only texts and mixed separators are refused. Years run from 1 to
    // 9999, so 9999-W52-6, a day past 9999-12-31, is refused while 9999-W52-5 is not. Week 53
    // exists only in long years: 2020 and 2026 have one, 2021 does not.
    const DateCase cases[] = {
        {u"2024-01-05", true},      {u"20240105", true},
        {u"2024-W01-1", true},      {u"2024-W01", true},
        {u"2024W011", true},        {u"2024W01", true},
        {u"2024-02-29", true},      {u"2023-02-29", false},
        {u"2024-02-30", false},     {u"2024-04-31", false},
        {u"2024-13-01", false},     {u"2024-00-10", false},
        {u"0000-01-01", false},     {u"0001-01-01", true},
        {u"9999-12-31", true},      {u"2020-W53-7", true},
        {u"2021-W53-1", false},     {u"2026-W53-1", true},
        {u"2024-W00-1", false},     {u"2024-W01-0", false},
        {u"2024-W01-8", false},     {u"2024-w01-1", false},
        {u"2024-1-5", false},       {u"05/01/2024", false},
        {u"2024-01", false},        {u"2024", false},
        {u"2024-001", false},       {u"2024001", false},
        {u"2024-0105", false},      {u"202401-05", false},
        {u"2024-W031", false},      {u"2024W03-1", false},
        {u"+2024-01-05", false},    {u"12024-01-05", false},
        {u" 2024-01-05", false},    {u"2024-01-05T10", false},
        {u"２０２４-01-05", false}, {u"9999-W52-5", true},
        {u"9999-W52-6", false},     {u"", false},
    };
    for (const DateCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(iso_dates::parse_date(text).has_value(), c.valid) << text.toStdString();
    }
}

TEST(IsoDates, DateValuesOfEachForm) {
    // ISO weeks start on Monday, and week 1 holds the year's first Thursday, so 2009-W01-1 falls
    // on 2008-12-29 and 2020-W53-7 on 2021-01-03; a week date without a day gives its Monday.
    const std::pair<const char16_t*, QDate> cases[] = {
        {u"20240105", QDate(2024, 1, 5)}, {u"2024-W01", QDate(2024, 1, 1)},
        {u"2024W017", QDate(2024, 1, 7)}, {u"2020-W53-7", QDate(2021, 1, 3)},
        {u"0001-W01-1", QDate(1, 1, 1)},  {u"2009-W01-1", QDate(2008, 12, 29)},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(iso_dates::parse_date(QString::fromUtf16(text)), expected);
    }
}

TEST(IsoDates, DateTimeGrammar) {
    // Any one character separates the date from the time. Hours need two digits, and 24:00 is
    // allowed but 24:00:01 is not. Seconds stop at 59. A decimal mark needs digits after it and
    // may not follow the minutes. Offsets stay below 24:00 with minutes below 60, and "Z" must be
    // upper case and end the text. In "2024W0312" the separator "1" leaves the one-digit time "2",
    // which is refused like "T1".
    const DateCase cases[] = {
        // Accepted.
        {u"2024-01-15", true},
        {u"20240115", true},
        {u"2024-01-15 10:30", true},
        {u"2024-01-15T10", true},
        {u"2024-01-15T103000", true},
        {u"2024-01-15x10:30", true},
        {u"2024-01-15T10:30:00,1234567", true},
        {u"2024-W03-1", true},
        {u"2024W031", true},
        {u"2024-W03", true},
        {u"2024-01-15T10:30:00+05:30", true},
        {u"2024-01-15T10:30:00-0800", true},
        {u"2024-01-15T10Z", true},
        {u"2024-02-29", true},
        {u"2020-W53-1", true},
        {u"2024-12-31T24:00", true},
        {u"2024-01-15 10:30:00", true},
        {u"2024-01-15T10:30:00.5+05:30:15.25", true},
        {u"2024W03T10", true},
        {u"2024W03110", true},     // a week date followed by an odd run of digits: separator "1", time "10"
        {u"2024-W03-1100", true},  // "2024-W03", separator "-", time "1100"
        {u"2024-01-15\U0001F600"
         u"10:30",
         true},  // any one character separates, even outside the BMP
        {u"2024-01-15T23:59:59+23:59", true},
        // Refused.
        {u"2024", false},
        {u"2024-01", false},
        {u"2024-1-15", false},
        {u"15/01/2024", false},
        {u"2024-0115", false},
        {u"2023-02-29", false},
        {u"2024-02-30", false},
        {u"0000-01-01", false},
        {u"2024-W54-1", false},
        {u"2024-01-15T1", false},
        {u"2024-01-15T25:00", false},
        {u"2024-01-15T24:00:01", false},
        {u"2024-01-15T10:30:60", false},
        {u"2024-01-15T10:30.5", false},
        {u"2024-01-15T10:3000", false},
        {u"2024-01-15T10:30:00.", false},
        {u"2024-01-15T10:30:00z", false},
        {u"2024-01-15T10:30:00+24:00", false},
        {u"2024-01-15T10:30:00+5", false},
        {u"9999-12-31T24:00", false},
        {u"2024-W03-", false},
        {u"2024-01-15T", false},  // nothing after the separator
        {u"2024-W031", false},
        {u"2024W0312", false},
        {u"2024011", false},
        {u"2024-01-15T10:30 +01:00", false},
        {u"2024-01-15T10Z00", false},
        {u"2024-01-15T10:30:00+05:61", false},
        {u"2024-01-15T10:30:00+", false},
        {u"2024-01-15T10:30:00Z+01", false},
        {u"2024-01-15T1０:30", false},
    };
    // 9999-12-31T24:00 is refused because rolling over to the next day would reach year 10000.
    for (const DateCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(iso_dates::parse_date_time(text).has_value(), c.valid) << text.toStdString();
    }
}

TEST(IsoDates, DateTimeValues) {
    // 24:00 is returned as hour 0 of the next day.
    const auto end_of_year = iso_dates::parse_date_time(u"2024-12-31T24:00");
    ASSERT_TRUE(end_of_year);
    EXPECT_EQ(end_of_year->date, QDate(2025, 1, 1));
    EXPECT_EQ(end_of_year->hour, 0);

    const auto zoned = iso_dates::parse_date_time(u"2024-01-15T10:30:00,1234567-08:00");
    ASSERT_TRUE(zoned);
    // Extra fraction digits are cut, not rounded: ",1234567" gives 123456 microseconds, where
    // rounding would give 123457.
    EXPECT_EQ(zoned->microsecond, 123456);
    // Offsets are held in microseconds: -8 × 3600 × 1,000,000 = -28,800,000,000.
    EXPECT_EQ(zoned->utc_offset_microseconds, -8LL * 3600 * 1000000);

    // "2024W03" is taken as the date (Monday 2024-01-15), "1" as the separator and "10" as the
    // hour.
    const auto plain = iso_dates::parse_date_time(u"2024W03110");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->date, QDate(2024, 1, 15));
    EXPECT_EQ(plain->hour, 10);
    // Without a zone the offset optional is empty, not zero.
    EXPECT_FALSE(plain->utc_offset_microseconds);
}

TEST(IsoDates, ReadersRaiseInvalidArgumentQuotingTheText) {
    try {
        iso_dates::read_date_time(u"2024-13-01 10:00");
        FAIL() << "no error";
    } catch (const InvalidArgument& error) {
        EXPECT_EQ(error.message(), QStringLiteral("\"2024-13-01 10:00\" is not a valid date and time."));
    }
    try {
        // A long text is quoted by its first 64 characters followed by an ellipsis, which keeps
        // the message short.
        iso_dates::read_date(QString(200, QLatin1Char('x')));
        FAIL() << "no error";
    } catch (const InvalidArgument& error) {
        EXPECT_EQ(error.message(), QLatin1Char('"') + QString(64, QLatin1Char('x')) +
                                       QStringLiteral("\u2026\" is not a valid date."));
    }
    // On success the reader returns the date itself.
    EXPECT_EQ(iso_dates::read_date(u"2024-W01-1"), QDate(2024, 1, 1));
}

}  // namespace
}  // namespace lorvan
