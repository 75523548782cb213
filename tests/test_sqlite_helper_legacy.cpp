// Conversion of older-format files by the store, with a value-decrypting function made from the
// format's key, on real files.

#include "file_ops.h"
#include "legacy_fixture.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "store_fixtures.h"
#include "temp_dir.h"
#include "write_limit.h"

#include <gtest/gtest.h>

#include <functional>

namespace lorvan {
namespace {

namespace fs = std::filesystem;
using testing::hidden_files;
using testing::LegacyEntry;
using testing::LegacyFile;
using testing::LegacyNote;
using testing::TempDir;

// Fixed moment passed to conversions and replacements so safety-copy names are predictable:
// 2025-03-04 09:15:00 becomes the suffix "_2025-03-04_091500" in the expected names.
const QDateTime NOON = QDateTime(QDate(2025, 3, 4), QTime(9, 15, 0));
const QString PASSWORD = QStringLiteral("current password");

// Builds the function the store calls for each stored value. The key is derived once from the
// file's format when the closure is made, and each call hands the value and that key to
// SecurityService::_decrypt_legacy_value.
Database::DecryptValue decrypter(const LegacyFile& file) {
    return [key = testing::legacy_value_key(file.format)](const QString& value) {
        return SecurityService::_decrypt_legacy_value(value, key);
    };
}

// Makes a legacy row with the given ID and key. Its notes default to a default-constructed Value,
// which after conversion reads back as empty text (see the lv_notes checks).
LegacyEntry entry(qint64 id, const char* key, Value notes = Value()) {
    LegacyEntry e;
    e.id = id;
    e.key = QString::fromUtf8(key);
    e.notes = std::move(notes);
    return e;
}

// Makes a legacy note whose fields default to ordinary texts, so each case states only its status
// and the one field it varies.
LegacyNote note(qint64 id, Value status, Value entry_date = QStringLiteral("2024-05-06 07:08:09"),
                Value event_note = QStringLiteral("Call the plumber"),
                Value main_category = QStringLiteral("Home")) {
    LegacyNote n;
    n.id = id;
    n.status = std::move(status);
    n.entry_date = std::move(entry_date);
    n.event_note = std::move(event_note);
    n.main_category = std::move(main_category);
    return n;
}

TEST(LegacyConversion, CarriesEntriesMetadataAndNotesWithTheirIds) {
    TempDir dir;
    const fs::path path = dir / "Family_Records.db";
    LegacyFile file;
    file.schema_version = QStringLiteral("5");
    file.last_backup_at = QStringLiteral("2024-02-03 04:05:06");
    // IDs 3, 7 and 12 leave gaps, so the checks below can tell carried IDs from renumbered ones.
    file.entries = {entry(3, "alpha"), entry(7, "beta", QStringLiteral("n")), entry(12, "gamma")};
    file.entries[2].encrypt = false;  // plain values pass unchanged
    // Five notes: IDs 11 and 12 are refused, and the other three must reach notes_events.
    file.notes = {
        note(2, Value()),                                                          // NULL status
        note(5, QStringLiteral("Done")),                                           // unknown status
        note(8, QStringLiteral("Complete"), Value()),                              // NULL entry date
        note(11, QStringLiteral(""), QStringLiteral("x"), QStringLiteral("   ")),  // blank text: refused
        note(12, QStringLiteral("In Progress"), QStringLiteral("x"), QStringLiteral("y"),
             Value()),  // refused
    };
    testing::write_legacy_file(path, file);

    // The order of the calls: rows by ascending ID, key, value and notes within a row.
    QStringList calls;
    const Database::DecryptValue decrypt = decrypter(file);
    // Wraps the real decrypter and records each plain result in call order, so the expected list
    // fixes both which fields are decrypted and in what order.
    const auto recording = [&](const QString& value) {
        const QString plain = decrypt(value);
        calls.append(plain);
        return plain;
    };

    Database database(path);
    // Returns the path of the safety copy taken of the older file before it is rewritten.
    const fs::path safety = database.migrate_legacy_active(file.format.password, recording, NOON);
    EXPECT_EQ(safety, dir / "Family_Records_pre_sqlcipher_2025-03-04_091500.db");
    // Three calls per row, in the order key, value, notes. Each value decrypts to "secret" and
    // absent notes to "". The unencrypted gamma row still passes through the function.
    EXPECT_EQ(calls, (QStringList{"alpha", "secret", "", "beta", "secret", "n", "gamma", "secret", ""}));
    EXPECT_TRUE(database.is_unlocked());
    EXPECT_FALSE(database.is_legacy_plaintext());
    // Counts the two refused notes, IDs 11 and 12.
    EXPECT_EQ(database.legacy_notes_left(), 2);
    // "Done" was cleared; a NULL status was no status before either.
    EXPECT_EQ(database.legacy_statuses_cleared(), 1);
    // The display name comes from the file stem, with its underscore shown as a space.
    EXPECT_EQ(database.display_name(), "Family Records");
    EXPECT_EQ(database.last_backup_at(), "2024-02-03 04:05:06");
    // The older file's schema version 5 ends as 7 after conversion.
    EXPECT_EQ(
        (*database.fetch_one("SELECT value FROM app_metadata WHERE key = 'schema_version'"))[0].to_text(),
        "7");
    // No metadata key beginning with security_ survives the conversion.
    EXPECT_TRUE(database.fetch_all("SELECT key FROM app_metadata WHERE key LIKE 'security_%'").empty());

    const std::vector<Row> entries =
        database.fetch_all("SELECT lv_ID, lv_key, lv_notes FROM lorvan ORDER BY lv_ID");
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0]["lv_ID"].to_int(), 3);
    EXPECT_EQ(entries[2]["lv_ID"].to_int(), 12);
    EXPECT_EQ(entries[0]["lv_notes"].to_text(), "");
    EXPECT_TRUE(entries[0]["lv_notes"].is_text());
    // A row inserted after conversion takes ID 13, one past the highest carried ID (12), so the ID
    // sequence continues from the carried rows.
    database.execute(
        "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) VALUES ('a','b','c','d')");
    EXPECT_EQ(database.fetch_all("SELECT MAX(lv_ID) FROM lorvan")[0][0].to_int(), 13);

    const std::vector<Row> notes =
        database.fetch_all("SELECT ne_ID, ne_entryDate, ne_status FROM notes_events ORDER BY ne_ID");
    ASSERT_EQ(notes.size(), 3U);
    // Note 2 keeps its NULL status as empty text, note 5's "Done" was cleared to empty, and note 8
    // keeps "Complete".
    EXPECT_EQ(notes[0]["ne_ID"].to_int(), 2);
    EXPECT_EQ(notes[0]["ne_status"].to_text(), "");
    EXPECT_EQ(notes[1]["ne_status"].to_text(), "");
    EXPECT_EQ(notes[2]["ne_status"].to_text(), "Complete");
    // 19 characters is the length of a "YYYY-MM-DD HH:MM:SS" stamp, which note 8 received in place
    // of its NULL date.
    EXPECT_EQ(notes[2]["ne_entryDate"].to_text().size(), 19);  // the column's default time stamp

    // The refused notes stay in the safety copy, which holds the older file as it was.
    Connection copy = Connection::open(safety, ConnectionKind::Plain);
    EXPECT_EQ((*copy.fetch_one("PRAGMA integrity_check"))[0].to_text(), "ok");
    EXPECT_EQ(copy.fetch_all("SELECT ne_ID FROM notes_events").size(), 5U);
    copy.close();
}

// Converts files at schema versions 3 and 4, which have no notes table, and at version 6, which
// has one. Each must end at version 7 with an empty notes_events table.
TEST(LegacyConversion, OlderLayoutsAndDefaults) {
    struct Case {
        const char* version;
        bool notes_table;
    };
    for (const Case c : {Case{"3", false}, Case{"4", false}, Case{"6", true}}) {
        TempDir dir;
        LegacyFile file;
        file.schema_version = QString::fromLatin1(c.version);
        file.notes_table = c.notes_table;
        file.entries = {entry(1, "k")};
        testing::write_legacy_file(dir / "lorvan.db", file);
        Database database(dir / "lorvan.db");
        // No moment is passed here, so the safety copy's name is not checked.
        database.migrate_legacy_active(file.format.password, decrypter(file));
        EXPECT_EQ(
            (*database.fetch_one("SELECT value FROM app_metadata WHERE key = 'schema_version'"))[0].to_text(),
            "7")
            << c.version;
        EXPECT_EQ(database.display_name(), "Lorvan") << c.version;
        // Versions 3 and 4 had no notes table and version 6's was empty, so the converted table
        // has no rows.
        EXPECT_TRUE(database.fetch_all("SELECT * FROM notes_events").empty()) << c.version;
        EXPECT_EQ(database.legacy_notes_left(), 0);
    }
}

TEST(LegacyConversion, ConversionLargerThanThePageCache) {
    // About 3 MB of values: more than the connection's page cache holds in one transaction, so
    // pages reach the file before the commit.
    TempDir dir;
    LegacyFile file;
    file.format.iterations = 10;
    // 1500 rows of 2000 characters each, with letters cycling from a to z by row, add up to about
    // 3 million characters of values.
    for (int i = 0; i < 1500; ++i) {
        file.entries.push_back(entry(i + 1, "key", QString(2000, QChar(u'a' + i % 26))));
    }
    testing::write_legacy_file(dir / "lorvan.db", file);
    Database database(dir / "lorvan.db");
    database.migrate_legacy_active(file.format.password, decrypter(file));
    EXPECT_EQ(database.fetch_all("SELECT lv_ID FROM lorvan").size(), 1500U);
}

// Entry 2's key is only spaces, so the store refuses it as a missing required field and the whole
// conversion fails. Running it twice on the same Database shows that a failed attempt can be tried
// again.
TEST(LegacyConversion, FailuresLeaveTheOlderFileAndNoHiddenFile) {
    TempDir dir;
    const fs::path path = dir / "lorvan.db";
    LegacyFile file;
    file.entries = {entry(1, "k"), entry(2, "   ")};  // decrypts to spaces only
    testing::write_legacy_file(path, file);
    // Byte snapshot of the older file, compared after both failures.
    const QByteArray before = testing::file_bytes(path);

    Database database(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            database.migrate_legacy_active(file.format.password, decrypter(file), NOON);
            // Reached only if the conversion did not throw.
            FAIL();
        } catch (const sqlcipher::IntegrityError& error) {
            EXPECT_STREQ(error.what(), "Entity, Main Category, Key, and Value are required.");
        }
    }
    // After both failures the older file is byte-identical, no hidden working file remains and the
    // store stays locked.
    EXPECT_EQ(testing::file_bytes(path), before);
    EXPECT_TRUE(hidden_files(dir.path()).empty());
    EXPECT_FALSE(database.is_unlocked());
    // Each attempt took its own safety copy.
    EXPECT_EQ(testing::list_dir(dir.path()),
              (std::vector<std::string>{"lorvan.db", "lorvan_pre_sqlcipher_2025-03-04_091500.db",
                                        "lorvan_pre_sqlcipher_2025-03-04_091500_1.db"}));
}

TEST(LegacyConversion, SafetyCopyThatCannotBeWrittenLeavesNoFileUnderItsName) {
    TempDir dir;
    const fs::path path = dir / "lorvan.db";
    LegacyFile file;
    // Twenty rows of 2000 characters make the file larger than 32 KB (asserted below), so its copy
    // cannot fit under the 16 KB write limit.
    for (int i = 1; i <= 20; ++i) {
        file.entries.push_back(entry(i, "k", QString(2000, QChar(u'n'))));
    }
    testing::write_legacy_file(path, file);
    const QByteArray before = testing::file_bytes(path);
    ASSERT_GT(before.size(), 32 * 1024);

    // Writes beyond 16 KB fail, as on a full disk, while the copy is being written.
    Database database(path);
    {
        // The limit lasts only for this block and is lifted before the directory is checked below.
        const testing::WritesFailPast limit(16 * 1024);
        EXPECT_THROW(database.migrate_legacy_active(file.format.password, decrypter(file), NOON),
                     plain_sqlite::Error);
    }

    // Nothing that looks like a finished copy, no hidden leftover, the older file as it was.
    EXPECT_EQ(testing::list_dir(dir.path()), std::vector<std::string>{"lorvan.db"});
    EXPECT_EQ(testing::file_bytes(path), before);
    EXPECT_FALSE(database.is_unlocked());
}

TEST(LegacyConversion, FileThatIsNoDatabaseYetIsCopiedBeforeItIsReplaced) {
    // Rows, but no iteration count: the file does not count as a database, so nothing refuses to
    // put a new one in its place, and each way of doing so must keep it first.
    LegacyFile damaged;
    // Without an iteration count the file is not configured, as the loop asserts before each
    // replacement.
    damaged.write_iterations = false;
    damaged.entries = {entry(1, "a"), entry(2, "b")};
    TempDir sources;
    LegacyFile older_backup;
    older_backup.entries = {entry(5, "restored")};
    testing::write_legacy_file(sources / "older.db", older_backup);
    {
        // A separate encrypted file with PASSWORD, locked before its Database goes away, serves as
        // the source of the plain restore.
        Database current(sources / "current.db");
        current.create_encrypted(PASSWORD);
        current.lock();
    }

    struct Case {
        const char* name;
        const char* copy_name;
        std::function<std::optional<fs::path>(Database&)> replace;
    };
    // Each case replaces the damaged file in a different way and names the copy it must leave:
    // "pre_create" for setting a password, "pre_restore" for both kinds of restore.
    const Case cases[] = {
        {"set password", "lorvan_pre_create_2025-03-04_091500.db",
         [](Database& d) { return d.create_encrypted(PASSWORD, NOON); }},
        {"restore", "lorvan_pre_restore_2025-03-04_091500.db",
         [&](Database& d) { return d.restore_encrypted(sources / "current.db", PASSWORD, NOON); }},
        {"restore of an older backup", "lorvan_pre_restore_2025-03-04_091500.db",
         [&](Database& d) {
             return d.restore_legacy(sources / "older.db", older_backup.format.password,
                                     decrypter(older_backup), NOON);
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testing::write_legacy_file(dir / "lorvan.db", damaged);
        const QByteArray before = testing::file_bytes(dir / "lorvan.db");
        Database database(dir / "lorvan.db");
        ASSERT_FALSE(database.is_configured()) << c.name;

        // The returned path must be the copy of the damaged file, byte for byte as written, with
        // its two rows readable as plain SQLite.
        const std::optional<fs::path> copy = c.replace(database);
        ASSERT_EQ(copy, dir / c.copy_name) << c.name;
        EXPECT_EQ(testing::file_bytes(*copy), before) << c.name;
        Connection kept = Connection::open(*copy, ConnectionKind::Plain);
        EXPECT_EQ(kept.fetch_all("SELECT lv_ID FROM lorvan").size(), 2U) << c.name;
        kept.close();
        // Each replacement leaves an unlocked, encrypted store and no hidden working file.
        EXPECT_TRUE(database.is_unlocked()) << c.name;
        EXPECT_FALSE(database.is_legacy_plaintext()) << c.name;
        EXPECT_TRUE(hidden_files(dir.path()).empty()) << c.name;
        database.lock();
    }

    // An empty file holds nothing to keep.
    TempDir dir;
    // A zero-length file: create_encrypted returns no copy, and the directory holds only the store
    // itself.
    testing::write_file(dir / "lorvan.db", "");
    Database database(dir / "lorvan.db");
    EXPECT_EQ(database.create_encrypted(PASSWORD, NOON), std::nullopt);
    database.lock();
    EXPECT_EQ(testing::list_dir(dir.path()), std::vector<std::string>{"lorvan.db"});
}

// An encrypted store is not legacy, so migration is refused with InvalidArgument and no hidden
// working file is made.
TEST(LegacyConversion, RefusedStates) {
    TempDir dir;
    Database current(dir / "current.db");
    current.create_encrypted(QStringLiteral("password one"));
    try {
        current.migrate_legacy_active(QStringLiteral("password one"), [](const QString& v) { return v; });
        FAIL();
    } catch (const InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "The active database is not a legacy database.");
    }
    EXPECT_TRUE(hidden_files(dir.path()).empty());

    // An older active file with its password configuration cannot be replaced before conversion.
    LegacyFile file;
    file.entries = {entry(1, "k")};
    testing::write_legacy_file(dir / "old.db", file);
    testing::write_legacy_file(dir / "other.db", file);
    // The legacy store is never unlocked, so restoring into it is refused with
    // DatabaseLockedError, and old.db keeps its bytes.
    Database legacy(dir / "old.db");
    const QByteArray before = testing::file_bytes(dir / "old.db");
    try {
        legacy.restore_legacy(dir / "other.db", file.format.password, decrypter(file));
        FAIL();
    } catch (const DatabaseLockedError& error) {
        EXPECT_STREQ(error.what(), "Unlock the current database before restoring a backup.");
    }
    EXPECT_EQ(testing::file_bytes(dir / "old.db"), before);
}

// The safety copy from a conversion is itself an older-format file, so restore_legacy with the
// older password and decrypter brings its row back.
TEST(LegacyConversion, SafetyCopyRestoresUnderTheOlderPassword) {
    TempDir dir;
    LegacyFile file;
    file.entries = {entry(4, "kept")};
    testing::write_legacy_file(dir / "lorvan.db", file);
    Database database(dir / "lorvan.db");
    const fs::path safety = database.migrate_legacy_active(file.format.password, decrypter(file));
    // Empties the converted table, so the row read below can only come from the safety copy.
    database.execute("DELETE FROM lorvan");
    const QByteArray safety_bytes = testing::file_bytes(safety);

    // Replacing the active file first copies it under a "lorvan_pre_restore_" name, while the
    // safety copy used as the source keeps its bytes.
    const std::optional<fs::path> pre_restore =
        database.restore_legacy(safety, file.format.password, decrypter(file));
    ASSERT_TRUE(pre_restore.has_value());
    EXPECT_TRUE(pre_restore->filename().string().starts_with("lorvan_pre_restore_"));
    EXPECT_EQ(database.fetch_all("SELECT lv_key FROM lorvan")[0][0].to_text(), "kept");
    EXPECT_EQ(testing::file_bytes(safety), safety_bytes);
    EXPECT_TRUE(hidden_files(dir.path()).empty());
}

}  // namespace
}  // namespace lorvan
