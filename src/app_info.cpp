/*
 * Parses and formats the zone-less date-times stored in the database, decides whether a backup
 * reminder is due, and builds the Welcome page's information rows. parse_database_datetime tries
 * the white-space layout first and then the 'T' layout, each read by DateTimeReader one code point
 * at a time and then range-checked. format_database_datetime and backup_reminder_is_due both build
 * on that parser. backup_reminder_is_due compares the latest lv_updated and the last backup
 * against a cutoff BACKUP_REMINDER_DAYS before now. get_application_info queries the database only
 * while the security service reports it unlocked; otherwise the five database rows stay empty.
 */
#include "app_info.h"

#include "security_service.h"
#include "sqlite_helper.h"
#include "text_rules.h"
#include "version.h"

#include <QDate>
#include <QTime>
#include <QtGlobal>

#include <sqlite3.h>
#include <sys/utsname.h>

namespace lorvan {

namespace {

// Reads the fixed layout of a stored date-time over code points, so that the
// white-space set is the one used everywhere else.
class DateTimeReader {
public:
    // toUcs4 makes each position one code point, so a character outside the Basic Multilingual
    // Plane is one step, not two UTF-16 units.
    explicit DateTimeReader(const QString& text) : _cps(text.toUcs4()) {}

    // Every reading method checks this first, so a short text makes the read fail rather than
    // index past the end.
    bool at_end() const { return _pos == _cps.size(); }

    bool literal(char32_t expected) {
        if (at_end() || _cps[_pos] != expected) {
            return false;
        }
        ++_pos;
        return true;
    }

    // Only ASCII '0' to '9' count; other Unicode digits fail the read.
    bool digit(int& value) {
        if (at_end() || _cps[_pos] < U'0' || _cps[_pos] > U'9') {
            return false;
        }
        value = static_cast<int>(_cps[_pos] - U'0');
        ++_pos;
        return true;
    }

    // Exactly `count` digits.
    bool fixed_digits(int count, int& value) {
        // Builds the number left to right, e.g. "2024" gives 2, 20, 202, 2024. On failure the
        // partial value is left behind, but parse_with then discards the whole result.
        value = 0;
        for (int i = 0; i < count; ++i) {
            int d = 0;
            if (!digit(d)) {
                return false;
            }
            value = value * 10 + d;
        }
        return true;
    }

    // One or two digits, or (when `blank_padded`) a blank followed by one digit. Every
    // field is followed by a separator that is not a digit, so taking as many digits as
    // there are decides the field.
    bool short_number(bool blank_padded, int& value) {
        // A padded field such as " 5" reads as 5. After the blank only one digit is allowed, so "
        // 12" reads 1 and leaves '2' for the next separator, which then fails.
        if (blank_padded && !at_end() && _cps[_pos] == U' ') {
            ++_pos;
            return digit(value);
        }
        int first = 0;
        if (!digit(first)) {
            return false;
        }
        int second = 0;
        // "7-" reads 7 and "07" reads 7. "123" reads 12 and leaves '3', which fails the following
        // literal.
        value = digit(second) ? first * 10 + second : first;
        return true;
    }

    bool white_space_run() {
        // At least one white-space code point is required: an empty run returns false and the
        // parse fails.
        const qsizetype start = _pos;
        while (!at_end() && text_rules::is_space(_cps[_pos])) {
            ++_pos;
        }
        return _pos > start;
    }

    // The blank that may pad the hour is white space too: the run above takes it, which
    // reads the same hour.
    bool date_time_separator_t() { return literal(U'T') || literal(U't'); }

private:
    QList<uint> _cps;
    qsizetype _pos = 0;
};

// The && chain stops at the first failed read. The final at_end rejects trailing text. For
// example, "2024-1-5  9:03:07" reads month 1, day 5, takes both blanks as the run, and reads hour
// 9.
std::optional<ZonelessDateTime> parse_with(const QString& text, bool t_separator) {
    DateTimeReader reader(text);
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    const bool read =
        reader.fixed_digits(4, year) && reader.literal(U'-') && reader.short_number(false, month) &&
        reader.literal(U'-') && reader.short_number(true, day) &&
        (t_separator ? reader.date_time_separator_t() : reader.white_space_run()) &&
        reader.short_number(true, hour) && reader.literal(U':') && reader.short_number(false, minute) &&
        reader.literal(U':') && reader.short_number(false, second) && reader.at_end();
    if (!read) {
        return std::nullopt;
    }
    // No lower bounds are needed for hour, minute and second because digits are never negative.
    // year < 1 rejects "0000". The day's upper bound is left to QDate below.
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const QDate date(year, month, day);  // invalid for 30 February and the like
    if (!date.isValid()) {
        return std::nullopt;
    }
    // The read fields are kept exactly as stored, with no zone conversion.
    return ZonelessDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

// Copies the local date and time fields under Qt::UTC so they compare field by field with stored
// values.
ZonelessDateTime local_wall_clock_now() {
    const QDateTime local = QDateTime::currentDateTime();
    return ZonelessDateTime(local.date(), local.time(), Qt::UTC);
}

// __cplusplus / 100 % 100 turns 201703 into 17 and 202002 into 20, giving "C++17" or "C++20".
QString runtime_description() {
#if defined(__clang__)
    const QString compiler = QStringLiteral("Clang ") + QString::fromLatin1(__clang_version__);
#elif defined(__GNUC__)
    const QString compiler = QStringLiteral("GCC ") + QString::fromLatin1(__VERSION__);
#else
    const QString compiler = QStringLiteral("unknown compiler");
#endif
#if defined(_GLIBCXX_RELEASE)
    return QStringLiteral("libstdc++ %1 (%2, C++%3)")
        .arg(_GLIBCXX_RELEASE)
        .arg(compiler)
        .arg(__cplusplus / 100 % 100);
#else
    return QStringLiteral("%1, C++%2").arg(compiler).arg(__cplusplus / 100 % 100);
#endif
}

}  // namespace

// An empty text returns none without parsing.
std::optional<ZonelessDateTime> parse_database_datetime(const std::optional<QString>& value) {
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    if (auto parsed = parse_with(*value, false)) {
        return parsed;
    }
    return parse_with(*value, true);
}

// For example, "2024-03-05 14:07:09" becomes "05/03/24 14:07:09", while an unreadable value such
// as "soon" comes back unchanged.
QString format_database_datetime(const std::optional<QString>& value, const QString& empty_text) {
    if (!value || value->isEmpty()) {
        return empty_text;
    }
    const auto parsed = parse_database_datetime(value);
    if (!parsed) {
        return *value;
    }
    const QDate date = parsed->date();
    const QTime time = parsed->time();
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year() % 100, 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

// MAX over an empty table still returns one row, holding NULL, which the check below treats as
// nothing.
std::optional<QString> latest_database_update(Database& database) {
    const std::optional<Row> row =
        database.fetch_one(QStringLiteral("SELECT MAX(lv_updated) AS latest_update FROM lorvan"));
    if (!row) {
        return std::nullopt;
    }
    const Value& value = (*row)["latest_update"];
    // No value, an empty text and a zero all mean "no change recorded".
    const bool nothing = value.is_null() || (value.is_integer() && value.to_int() == 0) ||
                         (value.is_real() && value.to_double() == 0.0) ||
                         (value.is_text() && value.to_text().isEmpty()) ||
                         (value.is_blob() && value.to_blob().isEmpty());
    if (nothing) {
        return std::nullopt;
    }
    // A text of only white space is stripped to empty and gives none. A non-zero number comes back
    // as its text, which the date parser may then reject.
    const QString text = text_rules::strip(value.to_text());
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// Example: now 2024-03-20 12:00:00 gives cutoff 2024-03-06 12:00:00. An update on 2024-03-10
// counts as recent, so the reminder is due if there is no backup or the last one is before the
// cutoff. An update exactly at the cutoff also counts as recent.
bool backup_reminder_is_due(Database& database, const std::optional<ZonelessDateTime>& now) {
    // Only the wall-clock fields of `now` count, whatever zone it was made in.
    const ZonelessDateTime current_time =
        now ? ZonelessDateTime(now->date(), now->time(), Qt::UTC) : local_wall_clock_now();
    const ZonelessDateTime cutoff = current_time.addDays(-BACKUP_REMINDER_DAYS);

    const auto latest_update = parse_database_datetime(latest_database_update(database));
    // A missing or unreadable latest update never triggers the reminder.
    if (!latest_update || *latest_update < cutoff) {
        return false;
    }
    const auto last_backup = parse_database_datetime(database.last_backup_at());
    return !last_backup || *last_backup < cutoff;
}

// If uname fails, all three fields are empty. The rows then show a single space for the operating
// system and "Unknown" for the architecture.
OsFacts system_os_facts() {
    struct utsname names {};
    if (::uname(&names) != 0) {
        return {};
    }
    return {QString::fromLocal8Bit(names.sysname), QString::fromLocal8Bit(names.release),
            QString::fromLocal8Bit(names.machine)};
}

QString _format_latest_update(const std::optional<QString>& value) {
    return format_database_datetime(value, QStringLiteral("No entries yet"));
}

InformationRows get_application_info(Database& database, const SecurityService& security,
                                     const OsFactsProvider& os_facts) {
    QString encryption_status;
    // The not-configured check comes first, so that status wins over the unlocked state.
    if (!security.is_configured()) {
        encryption_status = QStringLiteral("Password not configured");
    } else if (security.is_unlocked()) {
        encryption_status = QStringLiteral("Configured and unlocked");
    } else {
        encryption_status = QStringLiteral("Configured and locked");
    }

    // Nothing about the database is read unless it is open: locked, it would refuse anyway.
    QString database_name;
    QString schema_version;
    QString entry_count;
    QString latest_update_display;
    QString last_backup_display;
    // While locked, the five database strings stay empty, as DATABASE_INFORMATION_FIELDS expects.
    if (security.is_unlocked()) {
        const std::optional<Row> schema_row =
            database.fetch_one(QStringLiteral("SELECT value FROM app_metadata WHERE key = ?"),
                               {QStringLiteral("schema_version")});
        // Counts entries in both the key/value table and notes_events.
        const std::optional<Row> count_row = database.fetch_one(
            QStringLiteral("SELECT (SELECT COUNT(*) FROM lorvan) + (SELECT COUNT(*) FROM notes_events) "
                           "AS entry_count"));
        const std::optional<QString> latest_update = latest_database_update(database);
        database_name = database.display_name();
        // A missing app_metadata row shows "Unknown" rather than an empty cell.
        schema_version = schema_row ? (*schema_row)["value"].to_text() : QStringLiteral("Unknown");
        entry_count = count_row ? (*count_row)["entry_count"].to_text() : QStringLiteral("Unknown");
        latest_update_display = _format_latest_update(latest_update);
        last_backup_display =
            format_database_datetime(database.last_backup_at(), QStringLiteral("No backup recorded"));
    }

    // The provider is called on every call, so an injected one controls these rows.
    const OsFacts facts = os_facts();
    return {
        {QStringLiteral("Application version"), version_label()},
        {QStringLiteral("C++ runtime"), runtime_description()},
        {QStringLiteral("Qt version"), QString::fromLatin1(qVersion())},
        {QStringLiteral("SQLite version"), QString::fromLatin1(sqlite3_libversion())},
        {QStringLiteral("SQLCipher version"), database.cipher_version()},
        {QStringLiteral("Operating system"), facts.system_name + QLatin1Char(' ') + facts.release},
        {QStringLiteral("Architecture"), facts.machine.isEmpty() ? QStringLiteral("Unknown") : facts.machine},
        {QStringLiteral("Database name"), database_name},
        {QStringLiteral("Schema version"), schema_version},
        {QStringLiteral("Stored entries"), entry_count},
        {QStringLiteral("Encryption"), encryption_status},
        {QStringLiteral("Latest Update"), latest_update_display},
        {QStringLiteral("Last Backup"), last_backup_display},
    };
}

}  // namespace lorvan
