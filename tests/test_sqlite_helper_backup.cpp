// Backup, restore and reset on real encrypted files.

#include "database_test_access.h"
#include "file_ops.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "store_fixtures.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <regex>

namespace lorvan {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Key of the store that every BackupTest starts with. Backups taken from that store open only with
// this key until they are restored and rekeyed.
const QString PASSWORD = QStringLiteral("correct horse battery");
// Serves as the middle key in the password chain of the round trip, and as the key of the separate
// backup file in the restore tests.
const QString BACKUP_PASSWORD = QStringLiteral("backup password");
// A fixed moment, so that the timestamp parts of safety-copy names and of the stored last-backup
// value can be compared as exact strings.
const QDateTime NOON = QDateTime(QDate(2025, 3, 4), QTime(9, 15, 0));

// Adds one row with the given lv_key through the open store. The other required columns get
// constant values, so the tests only count rows or compare keys.
void add_entry(Database& database, const QString& key) {
    database.execute(QStringLiteral("INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) "
                                    "VALUES ('Bank', 'Main', ?, 'v')"),
                     {key});
}

// Reads keys by opening the file directly with its own password rather than through Database, so
// it checks what is on disk. Rows come back in lv_ID order, which is insertion order here. A wrong
// password makes open_keyed throw.
QStringList keys(const fs::path& path, const QString& password) {
    Connection connection = testing::open_keyed(path, password);
    QStringList result;
    for (const Row& row : connection.fetch_all(QStringLiteral("SELECT lv_key FROM lorvan ORDER BY lv_ID"))) {
        result.append(row[0].to_text());
    }
    // The connection is closed before returning, so the file is not held open when a later step
    // deletes, renames or reopens it.
    connection.close();
    return result;
}

// Fixture with an unlocked encrypted store in a fresh temporary directory, holding the single
// entry "first". Members are built in declaration order, so dir must come before path, path before
// database, and database before security.
class BackupTest : public ::testing::Test {
protected:
    // Setting the password through the security service keys the store. The entry is added after
    // that, so every test begins with exactly one row.
    void SetUp() override {
        security.set_password(PASSWORD);
        add_entry(database, QStringLiteral("first"));
    }

    TempDir dir;
    // The path is resolved once, so it compares equal as text with the resolved paths that the
    // store returns.
    fs::path path = file_ops::resolve(dir / "lorvan.db");
    Database database{path};
    // Built from database, so its declaration has to stay below that member.
    SecurityService security{database};
};

TEST_F(BackupTest, BackupChangeRestoreRoundTrip) {
    fs::create_directory(dir / "backups");
    // "nightly" has no suffix, so backup appends ".db" and returns the resolved path it actually
    // wrote.
    const fs::path backup = database.backup(dir / "backups" / "nightly");
    EXPECT_EQ(backup, file_ops::resolve(dir / "backups" / "nightly.db"));
    // The backup leaves nothing beside it, neither a temporary nor a side file.
    EXPECT_EQ(testing::list_dir(dir / "backups"), std::vector<std::string>{"nightly.db"});

    // The backup keeps the current password; the active file then moves on under another.
    add_entry(database, QStringLiteral("second"));
    // Two password changes leave the active file keyed with "later password", while the backup
    // stays under PASSWORD.
    security.change_password(PASSWORD, BACKUP_PASSWORD);
    security.change_password(BACKUP_PASSWORD, QStringLiteral("later password"));

    // The backup's own password is passed, not the current one. The returned path is a copy of the
    // file that the restore replaced.
    const std::optional<fs::path> safety = security.restore_backup(backup, PASSWORD);
    ASSERT_TRUE(safety.has_value());
    // The real clock is used here, so only the shape of the name is matched: the prefix, the date,
    // then six digits of time.
    EXPECT_TRUE(std::regex_match(safety->filename().string(),
                                 std::regex(R"(lorvan_pre_restore_\d{4}-\d{2}-\d{2}_\d{6}\.db)")))
        << *safety;
    // The safety copy goes beside the active file, not beside the backup it came from.
    EXPECT_EQ(safety->parent_path(), dir.path());
    EXPECT_TRUE(database.is_unlocked());
    // There is only one row, so the active file now holds the backup's contents. The store is
    // unlocked under the backup's password without a separate unlock.
    EXPECT_EQ(database.fetch_all("SELECT lv_key FROM lorvan").size(), 1U);
    // Locking releases the store's own connection, so keys() can open each file directly.
    database.lock();
    EXPECT_EQ(keys(path, PASSWORD), QStringList{"first"});
    // The safety copy keeps the state from before the restore: both rows, and the password that
    // was current at that moment.
    EXPECT_EQ(keys(*safety, QStringLiteral("later password")), (QStringList{"first", "second"}));
    // Reading the backup during the restore did not alter it.
    EXPECT_EQ(keys(backup, PASSWORD), QStringList{"first"});
}

TEST_F(BackupTest, WrongBackupPasswordWritesNothingAndChangesNothing) {
    const fs::path backup = database.backup(dir / "copy.db");
    // Listing taken after the backup, so any file the failed restore creates, such as a safety
    // copy or a temporary, would show up as a difference.
    const std::vector<std::string> before = testing::list_dir(dir.path());
    try {
        security.restore_backup(backup, QStringLiteral("not the password"));
        FAIL();
    } catch (const InvalidPasswordError& error) {
        EXPECT_STREQ(error.what(), "The backup password is incorrect or the backup is invalid.");
    }
    // Nothing was written, and the store is still open on its old contents with its one row.
    EXPECT_EQ(testing::list_dir(dir.path()), before);
    EXPECT_TRUE(database.is_unlocked());
    EXPECT_EQ(database.fetch_all("SELECT lv_key FROM lorvan").size(), 1U);
}

TEST_F(BackupTest, TwoRestoresInOneSecondGetANumberedSafetyBackup) {
    const fs::path backup = database.backup(dir / "copy.db");
    // Both restores get the same moment, so both would want the same timestamped safety name.
    const auto first = database.restore_encrypted(backup, PASSWORD, NOON);
    const auto second = database.restore_encrypted(backup, PASSWORD, NOON);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->filename(), "lorvan_pre_restore_2025-03-04_091500.db");
    // The clash is settled by appending _1, not by overwriting the first safety copy, which must
    // still exist.
    EXPECT_EQ(second->filename(), "lorvan_pre_restore_2025-03-04_091500_1.db");
    EXPECT_TRUE(fs::exists(*first));
    // Neither restore leaves a hidden temporary in the data directory.
    EXPECT_TRUE(testing::hidden_files(dir.path()).empty());
}

TEST_F(BackupTest, DestinationGetsTheDbSuffix) {
    // Given destination, then the file expected on disk. The last suffix is replaced with .db, a
    // trailing dot counts as an empty suffix, and a leading dot alone is not a suffix. ".DB" in
    // capitals is kept as it is. Missing parent directories are created.
    const std::pair<const char*, const char*> cases[] = {
        {"nightly", "nightly.db"},
        {"backup.sqlite", "backup.db"},
        {"archive.tar.gz", "archive.tar.db"},
        {"backup.", "backup.db"},
        {".hidden", ".hidden.db"},
        {"copy.DB", "copy.DB"},
        {"sub/dir/deep", "sub/dir/deep.db"},
    };
    for (const auto& [given, written] : cases) {
        const fs::path result = database.backup(dir / given);
        EXPECT_EQ(result, file_ops::resolve(dir / written)) << given;
        // Each file written is a full encrypted copy that opens with the store's password.
        EXPECT_EQ(keys(result, PASSWORD), QStringList{"first"}) << given;
    }
    // The root and an empty path name no file, so both are refused as arguments.
    EXPECT_THROW(database.backup(fs::path("/")), InvalidArgument);
    EXPECT_THROW(database.backup(fs::path("")), InvalidArgument);
}

TEST_F(BackupTest, EverySpellingOfTheActiveFileIsRefused) {
    // Three other names for the active file follow: through a linked directory, through a file
    // link, and through a hard link.
    fs::create_directory_symlink(dir.path(), dir / "linked_dir");
    fs::create_symlink(path, dir / "link.db");
    fs::create_hard_link(path, dir / "hard.db");
    // The same file spelled relative to the current directory.
    const fs::path relative = fs::relative(path, fs::current_path());
    const fs::path cases[] = {
        path,             // the path itself
        relative,         // a relative spelling
        dir / "lorvan",   // the suffix is added
        dir / "link.db",  // a link to the file
        dir / "linked_dir" / "lorvan.db",
        dir / "hard.db",  // another name of the same file
    };
    // Each spelling must be refused before anything is written. Links and the hard link share no
    // text with path, so the check has to identify the file itself, not compare names.
    for (const fs::path& destination : cases) {
        try {
            database.backup(destination);
            ADD_FAILURE() << destination;
        } catch (const InvalidArgument& error) {
            EXPECT_STREQ(error.what(), "The backup destination cannot replace the active database.")
                << destination;
        }
    }
    EXPECT_TRUE(database.is_unlocked());
    EXPECT_EQ(database.fetch_all("SELECT lv_key FROM lorvan").size(), 1U);
    // Only the names this test created are added. The -shm and -wal files show the store is still
    // open in WAL mode.
    EXPECT_EQ(testing::list_dir(dir.path()),
              (std::vector<std::string>{"hard.db", "link.db", "linked_dir", "lorvan.db", "lorvan.db-shm",
                                        "lorvan.db-wal"}));
}

TEST_F(BackupTest, ReplacingAFileRemovesItsStaleSideFiles) {
    // An older database at the destination, left with its log beside it.
    const fs::path destination = dir / "copy.db";
    {
        Connection old = testing::open_keyed(destination, PASSWORD);
        // A real database in WAL mode is placed at the destination, so the replaced file is one
        // that normally has logs beside it.
        old.execute("PRAGMA journal_mode = WAL");
        old.executescript("CREATE TABLE t (x); INSERT INTO t VALUES (1);");
        old.close();
    }
    // Side files that do not belong to the new copy. If they were left there, opening the copy
    // would find a log under its name.
    testing::write_file(fs::path(destination.string() + "-wal"), "stale log");
    testing::write_file(fs::path(destination.string() + "-shm"), "stale index");

    // The backup replaces copy.db and must delete both side files, so the copy opens as written.
    database.backup(destination);
    EXPECT_FALSE(fs::exists(destination.string() + "-wal"));
    EXPECT_FALSE(fs::exists(destination.string() + "-shm"));
    EXPECT_EQ(keys(destination, PASSWORD), QStringList{"first"});
}

TEST_F(BackupTest, FailedBackupLeavesTheDestinationAndNoHiddenFile) {
    // A directory under the destination's name: the copy is made, the final rename fails.
    const fs::path destination = dir / "copy.db";
    // A directory with the destination's name cannot be replaced by a rename, so the backup fails
    // after its temporary copy has been made.
    fs::create_directory(destination);
    testing::write_file(destination / "inside", "keep me");
    EXPECT_THROW(database.backup(destination), OsError);
    // The directory and its contents survive the failed replace.
    EXPECT_EQ(testing::read_file(destination / "inside"), "keep me");
    // Only the names that were there before remain, so the hidden temporary copy was removed on
    // the failure path.
    EXPECT_EQ(testing::list_dir(dir.path()),
              (std::vector<std::string>{"copy.db", "lorvan.db", "lorvan.db-shm", "lorvan.db-wal"}));
    EXPECT_TRUE(database.is_unlocked());
}

TEST_F(BackupTest, StaleTemporariesGoAtStartUpAndBeforeTheNextBackup) {
    // Hidden files that killed runs leave behind, and names that must survive.
    const std::string hex = "0123456789abcdef0123456789abcdef";
    // Whether start-up removes the name from the data directory, and whether a backup removes it
    // from its own destination folder.
    struct Case {
        std::string name;
        bool removed_at_start_up;
        bool removed_by_backup;
    };
    // Start-up clears every kind of hidden temporary in the data directory. A backup clears only
    // .backup temporaries and their -wal and -journal files in its folder. The lock file, safety
    // copies and any name off the exact pattern stay.
    const Case cases[] = {
        {".lorvan.db." + hex + ".create", true, false},
        {".lorvan.db." + hex + ".restore-journal", true, false},
        {".lorvan.db." + hex + ".migration-wal", true, false},
        {".Old Name.db." + hex + ".legacy_restore-shm", true, false},
        {".nightly.db." + hex + ".backup", true, true},
        {".nightly.db." + hex + ".backup-wal", true, true},
        {".weekly.db." + hex + ".backup-journal", true, true},
        {".active_database.txt." + hex + ".tmp", true, false},
        {".lorvan-instance.lock", false, false},
        {"lorvan_pre_restore_2025-01-31_120000.db", false, false},
        {"lorvan_pre_sqlcipher_2025-01-31_120000.db", false, false},
        {"notes.txt", false, false},
        {"nightly.db." + hex + ".backup", false, false},                        // not hidden
        {".nightly.db" + hex + ".backup", false, false},                        // no dot before the digits
        {".nightly.db." + hex + "backup", false, false},                        // no dot after them
        {".nightly.db.0123456789ABCDEF0123456789ABCDEF.backup", false, false},  // upper-case digits
        {".nightly.db." + hex.substr(1) + ".backup", false, false},             // 31 digits
        {".nightly.db." + hex + "0.backup", false, false},                      // 33 digits
        {".nightly.db.01234567-89ab-cdef-0123-456789abcdef.backup", false, false},
        {".nightly.db." + hex + ".Backup", false, false},
        {".nightly.db." + hex + ".backup.db", false, false},
        {".nightly.db." + hex + ".backup-wal2", false, false},
        {".nightly.db." + hex + ".", false, false},
        {"." + hex + ".backup", false, false},  // no file name
    };
    const fs::path backups = dir / "backups";
    // The same set is written into both folders, so each clean-up can be checked against its own
    // folder.
    for (const fs::path& folder : {dir.path(), backups}) {
        fs::create_directories(folder);
        for (const Case& c : cases) testing::write_file(folder / c.name, "left over");
        // Only regular files are taken: not a directory or a link under such a name.
        fs::create_directory(folder / (".lorvan.db." + hex + ".restore"));
        fs::create_symlink("notes.txt", folder / (".nightly.db.fedcba9876543210fedcba9876543210.backup"));
    }

    // The backup runs first and must not touch the data directory, where its own kind of
    // temporaries also lie.
    database.backup(backups / "nightly.db");
    // A second Database on the same path runs the start-up sweep, which must leave the backups
    // folder as the backup left it.
    Database(path).initialize();  // what start-up does with the data directory
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(dir / c.name), !c.removed_at_start_up) << c.name;
        EXPECT_EQ(fs::exists(backups / c.name), !c.removed_by_backup) << c.name;
    }
    for (const fs::path& folder : {dir.path(), backups}) {
        EXPECT_TRUE(fs::is_directory(folder / (".lorvan.db." + hex + ".restore")));
        EXPECT_TRUE(fs::is_symlink(folder / (".nightly.db.fedcba9876543210fedcba9876543210.backup")));
    }
    // The new backup survives both sweeps and opens with its key.
    EXPECT_EQ(keys(backups / "nightly.db", PASSWORD), QStringList{"first"});
}

TEST(BackupStates, LockedStoreRefusesBeforeLookingAtTheDestination) {
    TempDir dir;
    Database database(dir / "lorvan.db");
    database.create_encrypted(PASSWORD);
    database.lock();
    try {
        // "/" would be refused as an argument, so getting DatabaseLockedError shows the lock is
        // checked first.
        database.backup(fs::path("/"));
        FAIL();
    } catch (const DatabaseLockedError& error) {
        EXPECT_STREQ(error.what(), "Unlock the encrypted database before accessing data.");
    }
}

TEST(BackupStates, LastBackupTimeIsRecordedReadAndClearedByReset) {
    TempDir dir;
    const fs::path path = dir / "lorvan.db";
    Database database(path);
    database.create_encrypted(PASSWORD);
    EXPECT_FALSE(database.last_backup_at().has_value());
    // The time is stored and returned at one-second precision in the form shown.
    EXPECT_EQ(database.record_successful_backup(NOON), "2025-03-04 09:15:00");
    // 900 ms later falls in the same second. The second call overwrites the single metadata row
    // rather than adding one.
    EXPECT_EQ(database.record_successful_backup(NOON.addMSecs(900)), "2025-03-04 09:15:00");
    EXPECT_EQ(database.fetch_all("SELECT key FROM app_metadata WHERE key = 'last_backup_at'").size(), 1U);
    database.lock();
    // The recorded time can still be read while the store is locked.
    EXPECT_EQ(database.last_backup_at(), "2025-03-04 09:15:00");

    // reset deletes the file and its side files, leaving the directory empty and the store
    // unconfigured and locked.
    database.reset();
    EXPECT_FALSE(database.last_backup_at().has_value());
    EXPECT_FALSE(database.is_configured());
    EXPECT_FALSE(database.is_unlocked());
    EXPECT_TRUE(testing::list_dir(dir.path()).empty());
    // A second reset, with nothing on disk, must not throw.
    database.reset();  // nothing left to delete
}

TEST(RestoreStates, RestoreIntoEmptyLockedAndSelf) {
    TempDir dir;
    const fs::path backup = dir / "backup.db";
    {
        Database source(backup);
        source.create_encrypted(BACKUP_PASSWORD);
        add_entry(source, QStringLiteral("from backup"));
        source.lock();
    }

    // No database yet: no safety backup, and the store ends unlocked under the backup's password.
    Database database(dir / "active" / "lorvan.db");
    // Neither the active directory nor the file exists yet, so the restore has to create both.
    database.initialize();
    // There is no old file to keep, so no safety copy is made and the result is empty.
    EXPECT_FALSE(database.restore_encrypted(backup, BACKUP_PASSWORD).has_value());
    EXPECT_TRUE(database.is_unlocked());
    EXPECT_EQ(database.fetch_all("SELECT lv_key FROM lorvan").size(), 1U);

    struct Case {
        const char* name;
        fs::path source;
        bool lock_first;
        const char* sentence;
    };
    // The locked case runs last, because lock_first leaves the store locked for any case after it.
    const Case cases[] = {
        {"over itself", dir / "active" / "lorvan.db", false,
         "The active database cannot be restored over itself."},
        {"a directory", dir / "active", false, nullptr},
        {"locked store", backup, true, "Unlock the current database before restoring a backup."},
    };
    for (const Case& c : cases) {
        if (c.lock_first) database.lock();
        try {
            database.restore_encrypted(c.source, BACKUP_PASSWORD);
            ADD_FAILURE() << c.name;
        } catch (const std::exception& error) {
            // A null sentence means the message is built from the resolved source path: a
            // directory is reported as a missing backup.
            const std::string expected =
                c.sentence ? c.sentence
                           : "The selected backup does not exist: " + file_ops::resolve(c.source).string();
            EXPECT_EQ(error.what(), expected) << c.name;
        }
    }
    // Only the main file remains, since none of the failures wrote anything and the store ended
    // locked.
    EXPECT_EQ(testing::list_dir(dir / "active"), std::vector<std::string>{"lorvan.db"});
}

TEST(RestoreStates, OlderBackupsAreUpgradedInTheRestoredFileOnly) {
    // The notes table as a new file has it.
    Connection fresh = Connection::open_memory(ConnectionKind::Plain);
    fresh.executescript(SCHEMA);
    const QString notes_layout = QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'notes_events'");
    const QString current_layout = fresh.fetch_one(notes_layout)->at(0).to_text();
    fresh.close();

    // Files created with the version 5 and version 6 scripts must both end at schema version 7.
    for (const int version : {5, 6}) {
        TempDir dir;
        const fs::path backup = dir / "older.db";
        testing::make_encrypted_file(backup, BACKUP_PASSWORD,
                                     testing::schema_v5_script(version) + testing::sample_entries_script() +
                                         testing::sample_notes_script());
        // The bytes are taken before the restore, so any write back into the backup would change
        // them.
        const QByteArray backup_bytes = testing::file_bytes(backup);

        Database database(dir / "lorvan.db");
        database.restore_encrypted(backup, BACKUP_PASSWORD);
        EXPECT_EQ(database.fetch_one("SELECT value FROM app_metadata WHERE key = 'schema_version'")
                      ->at(0)
                      .to_text(),
                  "7")
            << version;
        EXPECT_EQ(database.fetch_one(notes_layout)->at(0).to_text(), current_layout) << version;
        EXPECT_EQ(database.fetch_all("SELECT lv_ID FROM lorvan").size(), 2U) << version;
        const std::vector<Row> notes =
            database.fetch_all("SELECT ne_ID, ne_status FROM notes_events ORDER BY ne_ID");
        ASSERT_EQ(notes.size(), 2U) << version;
        // Row ids survive the upgrade, and the first note's status is empty text, not NULL.
        EXPECT_EQ(notes[0]["ne_ID"].to_int(), 3) << version;
        EXPECT_EQ(notes[0]["ne_status"], Value(QString(QLatin1String("")))) << version;
        EXPECT_EQ(notes[1]["ne_ID"].to_int(), 7) << version;
        EXPECT_EQ(notes[1]["ne_status"], Value(QStringLiteral("Complete"))) << version;
        // Locking closes the store's connection before the backup's bytes are compared.
        database.lock();
        // The upgrade ran on the restored copy only: the backup is byte for byte unchanged.
        EXPECT_EQ(testing::file_bytes(backup), backup_bytes) << version;
    }
}

}  // namespace
}  // namespace lorvan
