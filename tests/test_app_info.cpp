/*
 * Tests the application-information helpers against a real encrypted database in a temporary
 * directory. They cover parsing and formatting of stored date-time texts, the latest entry update,
 * the fourteen-day backup reminder, the labelled rows of the information view and the
 * operating-system facts. StoreTest initializes the database in SetUp but leaves creation to each
 * test, so a test can first check an unconfigured store. Rows are written with plain SQL, so tests
 * control the exact stored text, including NULL, blanks and numbers.
 */
#include "app_info.h"

#include "errors.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "temp_dir.h"
#include "version.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <map>
#include <optional>
#include <sqlite3.h>

using namespace lorvan;

namespace {

ZonelessDateTime at(int y, int mo, int d, int h, int mi, int s) {
    return ZonelessDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

const QString PASSWORD = "correct horse battery";

// A real encrypted database in a temporary directory, seen through the security service.
class StoreTest : public ::testing::Test {
protected:
    lorvan::testing::TempDir dir;
    Database database{dir / "lorvan.db"};
    SecurityService security{database};

    void SetUp() override { database.initialize(); }

    void create() { database.create_encrypted(PASSWORD); }

    // Inserts one active key-value entry whose lv_updated is the given text, or NULL when none is
    // given; the other columns are fixed.
    void add_entry(const std::optional<QString>& updated) {
        database.execute(
            "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value, lv_created, lv_updated, "
            "lv_status) VALUES ('Home', 'Bank', 'PIN', '1234', '2024-01-01 00:00:00', ?, 'Active')",
            {updated});
    }

    // Adds a row to notes_events, which the update and reminder checks ignore but which the
    // stored-entries count includes.
    void add_note() {
        database.execute(
            "INSERT INTO notes_events (ne_mainCategory, ne_subCategory, ne_eventNote) "
            "VALUES ('Work', 'Calls', 'Call Anna')");
    }

    // Writes the recorded backup time as the file would hold it, readable or not.
    void set_last_backup(const std::optional<QString>& value) {
        if (value) {
            database.execute(
                "INSERT INTO app_metadata (key, value) VALUES ('last_backup_at', ?) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                {*value});
        } else {
            // Removing the row, rather than storing an empty value, models a store with no backup
            // ever recorded.
            database.execute("DELETE FROM app_metadata WHERE key = 'last_backup_at'");
        }
    }
};

std::map<QString, QString> as_map(const InformationRows& rows) {
    std::map<QString, QString> map;
    for (const auto& [label, value] : rows) map[label] = value;
    return map;
}

// Fixed facts keep the operating-system rows independent of the machine running the tests.
OsFacts fixed_facts() { return {"Linux", "6.1.0-test", "x86_64"}; }

}  // namespace

TEST(DatabaseDateTime, ParseAndFormat) {
    struct Case {
        std::optional<QString> text;
        std::optional<ZonelessDateTime> parsed;
        QString shown;  // with empty_text "Never"
    };
    const auto moment = at(2024, 3, 5, 14, 7, 9);
    // Null and empty give none and show the empty text, but blanks alone are shown as stored. The
    // date and time may be split by "T", "t" or a run of white space. Single-digit fields are
    // padded on display as dd/MM/yy HH:mm:ss, e.g. "2024-3-5 4:07:09" shows "05/03/24 04:07:09".
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Never"},
        {QString(""), std::nullopt, "Never"},
        {QString("   "), std::nullopt, "   "},
        {QString("2024-03-05 14:07:09"), moment, "05/03/24 14:07:09"},
        {QString("2024-03-05T14:07:09"), moment, "05/03/24 14:07:09"},
        {QString("2024-03-05t14:07:09"), moment, "05/03/24 14:07:09"},
        {QString("2024-03-05   14:07:09"), moment, "05/03/24 14:07:09"},
        {QString("2024-03-05\t\u3000\x1f"
                 "14:07:09"),
         moment, "05/03/24 14:07:09"},
        {QString("2024-3-5 4:07:09"), at(2024, 3, 5, 4, 7, 9), "05/03/24 04:07:09"},
        {QString("2024-03- 5T 4:7:9"), at(2024, 3, 5, 4, 7, 9), "05/03/24 04:07:09"},
        {QString("2024-02-29 23:59:59"), at(2024, 2, 29, 23, 59, 59), "29/02/24 23:59:59"},
        {QString("1999-12-31 00:00:00"), at(1999, 12, 31, 0, 0, 0), "31/12/99 00:00:00"},
        // Unreadable: none for the parser, shown unchanged.
        {QString("2024-03-05"), std::nullopt, "2024-03-05"},
        {QString("2024-03-05 14:07"), std::nullopt, "2024-03-05 14:07"},
        {QString("2024-03-05 14:07:09.5"), std::nullopt, "2024-03-05 14:07:09.5"},
        {QString("2024-03-05 14:07:09+00:00"), std::nullopt, "2024-03-05 14:07:09+00:00"},
        {QString(" 2024-03-05 14:07:09"), std::nullopt, " 2024-03-05 14:07:09"},
        {QString("2024-03-05 14:07:09 "), std::nullopt, "2024-03-05 14:07:09 "},
        {QString("2023-02-29 10:00:00"), std::nullopt, "2023-02-29 10:00:00"},
        {QString("2024-04-31 10:00:00"), std::nullopt, "2024-04-31 10:00:00"},
        {QString("2024-03-05 24:00:00"), std::nullopt, "2024-03-05 24:00:00"},
        {QString("2024-03-05 14:60:00"), std::nullopt, "2024-03-05 14:60:00"},
        {QString("2024-03-05 14:07:60"), std::nullopt, "2024-03-05 14:07:60"},
        {QString("2024-13-05 14:07:09"), std::nullopt, "2024-13-05 14:07:09"},
        {QString("2024-00-05 14:07:09"), std::nullopt, "2024-00-05 14:07:09"},
        {QString("2024-03-00 14:07:09"), std::nullopt, "2024-03-00 14:07:09"},
        {QString("0000-03-05 14:07:09"), std::nullopt, "0000-03-05 14:07:09"},
        {QString("24-03-05 14:07:09"), std::nullopt, "24-03-05 14:07:09"},
        {QString("2024-003-05 14:07:09"), std::nullopt, "2024-003-05 14:07:09"},
        {QString("2024-03-05X14:07:09"), std::nullopt, "2024-03-05X14:07:09"},
        {QString("2024-03-05T 14:07:09"), std::nullopt, "2024-03-05T 14:07:09"},
    };
    // Both functions see each text, so a text the parser refuses must come back from the formatter
    // unchanged: missing seconds, fractions, offsets, outer blanks and impossible dates such as
    // 2023-02-29 or 24:00:00 are all refused.
    for (const auto& c : cases) {
        const QString name = c.text.value_or("<none>");
        EXPECT_EQ(parse_database_datetime(c.text), c.parsed) << name.toStdString();
        EXPECT_EQ(format_database_datetime(c.text, "Never"), c.shown) << name.toStdString();
    }
}

TEST_F(StoreTest, LatestUpdateReadsOnlyTheKeyValueEntries) {
    create();
    EXPECT_EQ(latest_database_update(database), std::nullopt);
    add_note();
    add_entry(std::nullopt);
    EXPECT_EQ(latest_database_update(database), std::nullopt);  // notes never count; NULL is none
    add_entry(QString("  2024-01-05 10:00:00 "));
    // The stored text comes back trimmed of its outer blanks, although the date parser itself
    // refuses such blanks.
    EXPECT_EQ(latest_database_update(database), QString("2024-01-05 10:00:00"));
    // The database's text order decides: "T" sorts after the blank.
    add_entry(QString("2024-01-05T09:00:00"));
    // At position 10 "T" (0x54) sorts after the blank (0x20), so the 09:00 text wins over the
    // 10:00 one.
    EXPECT_EQ(latest_database_update(database), QString("2024-01-05T09:00:00"));

    database.lock();
    EXPECT_THROW(latest_database_update(database), DatabaseLockedError);
}

TEST_F(StoreTest, LatestUpdateTreatsZeroAndEmptyAsNone) {
    create();
    for (const Value& value : {Value(QString("")), Value(0), Value(0.0), Value(QString("   "))}) {
        // The table is emptied each round, so only the value under test decides.
        database.execute("DELETE FROM lorvan");
        database.execute(
            "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value, lv_updated) "
            "VALUES ('a', 'b', 'c', 'd', ?)",
            {value});
        EXPECT_EQ(latest_database_update(database), std::nullopt) << value.to_text().toStdString();
    }
    // A nonzero number comes back as its text, with no date check.
    database.execute("UPDATE lorvan SET lv_updated = 20240305");
    EXPECT_EQ(latest_database_update(database), QString("20240305"));
}

TEST_F(StoreTest, BackupReminderAroundTheFourteenDayEdge) {
    create();
    // Fourteen days before this moment is 2024-03-06 12:00:00, the edge that both the update and
    // the backup cases sit on.
    const auto now = at(2024, 3, 20, 12, 0, 0);
    struct Case {
        std::vector<std::optional<QString>> updates;
        std::optional<QString> last_backup;
        bool due;
    };
    // Due only when the latest update is at or after the edge and no readable backup is at or
    // after it; a missing, empty or unreadable backup counts as none. A 07:00 backup still
    // suppresses the reminder for an 08:00 update, so the backup is measured against the edge, not
    // the update.
    const Case cases[] = {
        {{}, std::nullopt, false},
        {{std::nullopt, std::nullopt}, std::nullopt, false},
        {{QString("2024-03-06 12:00:00")}, std::nullopt, true},
        {{QString("2024-03-06 11:59:59")}, std::nullopt, false},
        {{QString("2024-03-19 08:00:00")}, QString("2024-03-06 12:00:00"), false},
        {{QString("2024-03-19 08:00:00")}, QString("2024-03-06 11:59:59"), true},
        {{QString("2024-03-19 08:00:00")}, QString("last Tuesday"), true},
        {{QString("2024-03-19 08:00:00")}, QString(""), true},
        {{QString("2024-03-19T08:00:00")}, QString("2024-03-19 07:00:00"), false},
        // The greatest text is a bare date: unreadable, so nothing counts as a recent change.
        {{QString("2024-03-20 10:00:00"), QString("2024-03-25")}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty entry table and sets or removes the backup row, so no
        // state carries over between cases.
        database.execute("DELETE FROM lorvan");
        for (const auto& updated : c.updates) add_entry(updated);
        set_last_backup(c.last_backup);
        const std::string name =
            (c.updates.empty() ? QString("<empty>") : c.updates.back().value_or("NULL")).toStdString() +
            " / " + c.last_backup.value_or("<none>").toStdString();
        EXPECT_EQ(backup_reminder_is_due(database, now), c.due) << name;
    }
}

TEST_F(StoreTest, BackupReminderIgnoresNotesAndDefaultsToTheWallClock) {
    create();
    // A note alone leaves the reminder off, since only key-value entries count.
    add_note();  // created just now
    EXPECT_FALSE(backup_reminder_is_due(database));
    // An entry updated now, with no backup recorded, makes the reminder due under the default
    // wall-clock "now".
    add_entry(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_TRUE(backup_reminder_is_due(database));
    // A "now" made in local time counts by its wall-clock digits, like the stored texts.
    set_last_backup(QString("2024-03-06 12:00:00"));
    database.execute("UPDATE lorvan SET lv_updated = '2024-03-19 08:00:00'");
    // The backup is exactly fourteen days before the local noon, so it sits on the edge and the
    // reminder stays off.
    EXPECT_FALSE(
        backup_reminder_is_due(database, QDateTime(QDate(2024, 3, 20), QTime(12, 0), Qt::LocalTime)));
}

TEST_F(StoreTest, InformationRowsInEachState) {
    // The thirteen labels in display order; every state must produce exactly these, in this order.
    const std::vector<QString> labels = {
        "Application version", "C++ runtime",   "Qt version",    "SQLite version", "SQLCipher version",
        "Operating system",    "Architecture",  "Database name", "Schema version", "Stored entries",
        "Encryption",          "Latest Update", "Last Backup"};
    // Checks the machine-independent rows in every state, then only the labels named in
    // database_rows, so labels left out go unchecked in that state.
    const auto check = [&](const char* state, const std::map<QString, QString>& database_rows) {
        const InformationRows rows = get_application_info(database, security, fixed_facts);
        ASSERT_EQ(rows.size(), labels.size()) << state;
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].first, labels[i]) << state;
        const auto values = as_map(rows);
        EXPECT_EQ(values.at("Application version"), version_label()) << state;
        EXPECT_FALSE(values.at("C++ runtime").isEmpty()) << state;
        EXPECT_EQ(values.at("Qt version"), qVersion()) << state;
        EXPECT_EQ(values.at("SQLite version"), sqlite3_libversion()) << state;
        EXPECT_EQ(values.at("SQLCipher version"), "4.14.0 community") << state;
        EXPECT_EQ(values.at("Operating system"), "Linux 6.1.0-test") << state;
        EXPECT_EQ(values.at("Architecture"), "x86_64") << state;
        for (const auto& [label, value] : database_rows)
            EXPECT_EQ(values.at(label), value) << state << " " << label.toStdString();
    };
    // Every database-backed row is empty when the store is unconfigured or locked.
    const std::map<QString, QString> hidden = {{"Database name", ""},
                                               {"Schema version", ""},
                                               {"Stored entries", ""},
                                               {"Latest Update", ""},
                                               {"Last Backup", ""}};
    auto with = [](std::map<QString, QString> rows, const char* encryption) {
        rows["Encryption"] = encryption;
        return rows;
    };

    check("not configured", with(hidden, "Password not configured"));

    create();
    const QString name = database.display_name();
    EXPECT_FALSE(name.isEmpty());
    check("fresh", with({{"Database name", name},
                         {"Schema version", "7"},
                         {"Stored entries", "0"},
                         {"Latest Update", "No entries yet"},
                         {"Last Backup", "No backup recorded"}},
                        "Configured and unlocked"));

    // Entries updated on the 3rd, 4th and 5th of March at 14:07:09; with two notes the count is 5,
    // and the latest is the 5th, shown as 05/03/24 14:07:09.
    for (int i = 0; i < 3; ++i) add_entry(QString("2024-03-0%1 14:07:09").arg(i + 3));
    add_note();
    add_note();
    set_last_backup(QString("2024-03-06T08:09:10"));
    check("entries and notes", with({{"Stored entries", "5"},
                                     {"Latest Update", "05/03/24 14:07:09"},
                                     {"Last Backup", "06/03/24 08:09:10"}},
                                    "Configured and unlocked"));

    database.lock();
    check("locked", with(hidden, "Configured and locked"));

    database.unlock(PASSWORD);
    database.execute("DELETE FROM lorvan");
    // With only the two notes left, the count is 2 but the update row falls back to its
    // placeholder.
    check("notes only",
          with({{"Stored entries", "2"}, {"Latest Update", "No entries yet"}}, "Configured and unlocked"));
    add_entry(QString("2024-03-05"));
    // An unreadable latest text is shown as stored rather than replaced by a placeholder.
    check("bare date", with({{"Latest Update", "2024-03-05"}}, "Configured and unlocked"));
}

TEST_F(StoreTest, OperatingSystemFactsAsReported) {
    struct Case {
        OsFacts facts;
        QString system;
        QString architecture;
    };
    // The system row joins name and release with one blank even when both are empty, and an empty
    // machine shows as "Unknown".
    const Case cases[] = {
        {{"Linux", "6.1.0", "aarch64"}, "Linux 6.1.0", "aarch64"},
        {{"", "", ""}, " ", "Unknown"},
        {{"Linux", "", ""}, "Linux ", "Unknown"},
    };
    for (const auto& c : cases) {
        const auto values = as_map(get_application_info(database, security, [&] { return c.facts; }));
        EXPECT_EQ(values.at("Operating system"), c.system);
        EXPECT_EQ(values.at("Architecture"), c.architecture);
    }
    // These facts come from the running system, so this part expects a Linux host.
    const OsFacts real = system_os_facts();
    EXPECT_EQ(real.system_name, "Linux");
    EXPECT_FALSE(real.machine.isEmpty());
}
