#pragma once

// Application information for the Welcome page, and the date helpers and backup-reminder
// rule that the main window shares with it.

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace lorvan {

class Database;
class SecurityService;

// Both the age at which a backup is overdue and the window in which a change is recent.
inline constexpr int BACKUP_REMINDER_DAYS = 14;

// Stored date-times carry no zone and are never converted. They are held in a QDateTime
// with Qt::UTC purely as a zone-less carrier: local-time QDateTimes would shift
// or reject wall-clock times that fall into a daylight-saving gap.
using ZonelessDateTime = QDateTime;

// Reads "YYYY-MM-DD HH:MM:SS" (any run of white space between date and time) or
// "YYYY-MM-DDTHH:MM:SS"; anything else, the empty text included, is none.
std::optional<ZonelessDateTime> parse_database_datetime(const std::optional<QString>& value);

// "%d/%m/%y %H:%M:%S" for a readable value, `empty_text` for none or "", and an
// unreadable value unchanged.
QString format_database_datetime(const std::optional<QString>& value, const QString& empty_text);

// The greatest lv_updated of the key/value entries, trimmed; none when there is none.
std::optional<QString> latest_database_update(Database& database);

// True when an entry changed within the last BACKUP_REMINDER_DAYS days and no backup
// was made in that window. Without `now` the local wall clock is used.
bool backup_reminder_is_due(Database& database, const std::optional<ZonelessDateTime>& now = std::nullopt);

// Facts about the running system for the information rows; injectable so that tests
// can fix them.
struct OsFacts {
    QString system_name;
    QString release;
    QString machine;
};
using OsFactsProvider = std::function<OsFacts()>;
OsFacts system_os_facts();

using InformationRows = std::vector<std::pair<QString, QString>>;

// The rows that describe the open database: empty (and hidden by the Welcome page)
// unless the database is unlocked.
inline const std::set<QString> DATABASE_INFORMATION_FIELDS = {
    QStringLiteral("Database name"), QStringLiteral("Schema version"), QStringLiteral("Stored entries"),
    QStringLiteral("Latest Update"), QStringLiteral("Last Backup")};
inline const QString DATABASE_SECTION_FIRST_FIELD = QStringLiteral("Database name");

// Thirteen (label, value) rows, always the same labels in the same order.
InformationRows get_application_info(Database& database, const SecurityService& security,
                                     const OsFactsProvider& os_facts = system_os_facts);

QString _format_latest_update(const std::optional<QString>& value);

}  // namespace lorvan
