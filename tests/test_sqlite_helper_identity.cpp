// Display names, the file name made from a name, and moving the active file to that name with
// its roll-backs, on real encrypted files.

#include "app_paths.h"
#include "database_test_access.h"
#include "file_ops.h"
#include "qt_printers.h"
#include "sqlite_helper.h"
#include "store_fixtures.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace lorvan {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const QString PASSWORD = QStringLiteral("correct horse battery");

// Reads the database_name metadata straight from the file. It returns an empty QString when the
// row is missing.
QString stored_name(const fs::path& path, const QString& password) {
    Connection connection = testing::open_keyed(path, password);
    const std::optional<Row> row =
        connection.fetch_one(QStringLiteral("SELECT value FROM app_metadata WHERE key = 'database_name'"));
    connection.close();
    return row ? (*row)[0].to_text() : QString();
}

// Fixture with an unlocked store named "Old Name" that stays at lorvan.db, because RenameFile::No
// writes only the name. The remember member records every path the store reports.
class IdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        database.create_encrypted(PASSWORD);
        database.update_identity(QStringLiteral("Old Name"), RenameFile::No);
    }

    TempDir dir;
    fs::path path = file_ops::resolve(dir / "lorvan.db");
    Database database{path};
    std::vector<fs::path> remembered;
    Database::RememberPath remember = [this](const fs::path& p) { remembered.push_back(p); };
};

TEST(DisplayNames, FileNameForDisplayName) {
    // Runs of white space and forbidden characters become one underscore, and dots and underscores
    // are trimmed from the ends. A name left empty falls back to lorvan.db. A whole name that is a
    // device name, such as CON, NUL, AUX, COM1 to 9 or LPT1 to 9 in any case, gets the Lorvan_
    // prefix. Any suffix is kept, and .db is appended.
    const std::pair<QString, const char*> cases[] = {
        {"My Database", "My_Database.db"},
        {"  Family   Records  ", "Family_Records.db"},
        {"Budget 2024: Q1/Q2", "Budget_2024_Q1_Q2.db"},
        {"a . b", "a_._b.db"},
        {"a _ b", "a_b.db"},
        {"..a..", "a.db"},
        {"Notes.", "Notes.db"},
        {"...", "lorvan.db"},
        {"?", "lorvan.db"},
        {"***", "lorvan.db"},
        {"_", "lorvan.db"},
        {"con", "Lorvan_con.db"},
        {"con_", "Lorvan_con.db"},
        {"nul.", "Lorvan_nul.db"},
        {"COM1", "Lorvan_COM1.db"},
        {"Lpt9", "Lorvan_Lpt9.db"},
        {"auX", "Lorvan_auX.db"},
        {"COM0", "COM0.db"},
        {"COM10", "COM10.db"},
        {"CON.txt", "CON.txt.db"},
        {"my.db", "my.db.db"},
        {"lorvan", "lorvan.db"},
        {QString::fromUtf8("two\u00a0words"), "two_words.db"},
        {QString::fromUtf8("two\u2028words"), "two_words.db"},
        {QString::fromUtf8("two\u3000words"), "two_words.db"},
        {QString::fromUtf8("del\x7finside"), "del\x7finside.db"},
        {QString::fromUtf8("Straße"), "Straße.db"},
        {QString(100, u'x'), nullptr},  // checked below: 103 characters
    };
    for (const auto& [name, file] : cases) {
        const QString result = Database::filename_for_display_name(name);
        if (file == nullptr) {
            // 100 characters plus ".db": the length limit applies to the display name, not to the
            // file name.
            EXPECT_EQ(result, QString(100, u'x') + ".db");
        } else {
            EXPECT_EQ(result, QString::fromUtf8(file)) << name.toStdString();
        }
    }
}

TEST(DisplayNames, ValidationSentences) {
    const std::pair<QString, const char*> cases[] = {
        {"", "Enter a database name."},
        {"   ", "Enter a database name."},
        {"\t\n", "Enter a database name."},
        {QString(101, u'x'), "The database name cannot exceed 100 characters."},
        {QString(100, u'x') + QChar(u'\x01'), "The database name cannot exceed 100 characters."},
        {"two\twords", "The database name cannot contain control characters."},
        {"two\x01words", "The database name cannot contain control characters."},
    };
    for (const auto& [name, sentence] : cases) {
        try {
            Database::filename_for_display_name(name);
            ADD_FAILURE() << "accepted: " << name.toStdString();
        } catch (const InvalidArgument& error) {
            EXPECT_STREQ(error.what(), sentence) << name.toStdString();
        }
    }
    // White space at either end is trimmed away, U+001F included.
    EXPECT_EQ(DatabaseTestAccess::validate_display_name(QStringLiteral("Name\x1f")), "Name");
    // The longest accepted name yields 100 characters plus the three of ".db".
    EXPECT_EQ(Database::filename_for_display_name(QString(100, u'y')).size(), 103);
}

TEST_F(IdentityTest, RenameMovesTheFileWhichStillOpensWithItsPassword) {
    database.execute(
        "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) VALUES ('a','b','c','d')");
    const fs::path result =
        database.update_identity(QStringLiteral("Family Records"), RenameFile::Yes, remember);
    const fs::path target = dir.path() / "Family_Records.db";
    EXPECT_EQ(result, file_ops::resolve(target));
    EXPECT_EQ(database.path(), result);
    // The callback runs exactly once, with the new path.
    EXPECT_EQ(remembered, std::vector<fs::path>{result});
    EXPECT_TRUE(database.is_unlocked());
    EXPECT_EQ(database.display_name(), "Family Records");
    // The old file and both of its side files are gone, not left behind as copies.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path.string() + "-wal"));
    EXPECT_FALSE(fs::exists(path.string() + "-shm"));
    EXPECT_EQ(database.fetch_all("SELECT lv_ID FROM lorvan").size(), 1U);

    database.lock();
    // The moved file carries the new name in its own metadata.
    EXPECT_EQ(stored_name(target, PASSWORD), "Family Records");

    // The same name again writes the name only: no move, no callback.
    database.unlock(PASSWORD);
    // Two spaces map to the same file name as one space, so nothing moves and the callback is not
    // run. The display name is still stored exactly as typed.
    database.update_identity(QStringLiteral("Family  Records"), RenameFile::Yes, remember);
    EXPECT_EQ(remembered.size(), 1U);
    EXPECT_EQ(database.display_name(), "Family  Records");
}

TEST_F(IdentityTest, NameOnlyWritesNoFileAndCallsNothing) {
    const fs::path result = database.update_identity(QStringLiteral("Renamed"), RenameFile::No, remember);
    EXPECT_EQ(result, path);
    EXPECT_TRUE(remembered.empty());
    // Only the existing files are listed: a name-only change creates no file.
    EXPECT_EQ(testing::list_dir(dir.path()),
              (std::vector<std::string>{"lorvan.db", "lorvan.db-shm", "lorvan.db-wal"}));
    database.lock();
    EXPECT_EQ(stored_name(path, PASSWORD), "Renamed");
}

TEST_F(IdentityTest, ClashLeavesEverythingAsItWas) {
    // A plain file under the name, and a dangling link there: the link is invisible to an
    // existence test that follows links, so only a rename that never replaces protects it.
    struct Case {
        const char* name;
        // Puts something at the target name before the rename is tried.
        std::function<void(const fs::path&)> occupy;
    };
    const Case cases[] = {
        {"another file", [](const fs::path& target) { testing::write_file(target, "other data"); }},
        {"a dangling link", [](const fs::path& target) { fs::create_symlink("nowhere", target); }},
    };
    for (const Case& c : cases) {
        const fs::path target = dir.path() / "Taken.db";
        c.occupy(target);
        try {
            database.update_identity(QStringLiteral("Taken"), RenameFile::Yes, remember);
            ADD_FAILURE() << c.name << ": renamed";
        } catch (const FileExistsError& error) {
            // The message names the file, not the display name.
            EXPECT_STREQ(error.what(), "A database named Taken.db already exists.") << c.name;
        }
        EXPECT_EQ(database.path(), path) << c.name;
        EXPECT_TRUE(database.is_unlocked()) << c.name;
        EXPECT_EQ(database.display_name(), "Old Name") << c.name;
        EXPECT_TRUE(remembered.empty()) << c.name;
        // The store's own file is still a regular file at its old path, and the occupant below is
        // unchanged.
        EXPECT_TRUE(fs::is_regular_file(path)) << c.name;
        if (fs::is_symlink(target)) {
            EXPECT_EQ(fs::read_symlink(target), "nowhere");
        } else {
            EXPECT_EQ(testing::read_file(target), "other data");
        }
        // Removed so that the next case starts with the name free.
        fs::remove(target);
    }
}

TEST_F(IdentityTest, FailingCallbackAfterTheMoveRestoresNameFileAndPath) {
    // Throws after the file has been moved, so the store has to move it back, reopen it and
    // restore the old name.
    const auto failing = [](const fs::path&) { throw OsError("The pointer file could not be written."); };
    try {
        database.update_identity(QStringLiteral("New Name"), RenameFile::Yes, failing);
        FAIL();
    } catch (const OsError& error) {
        EXPECT_STREQ(error.what(), "The pointer file could not be written.");
    }
    EXPECT_EQ(database.path(), path);
    EXPECT_TRUE(database.is_unlocked());
    EXPECT_EQ(database.display_name(), "Old Name");
    EXPECT_FALSE(fs::exists(dir.path() / "New_Name.db"));
    database.lock();
    // The name row in the file itself is back to the old value.
    EXPECT_EQ(stored_name(path, PASSWORD), "Old Name");
}

TEST_F(IdentityTest, RenameOverAStrayLogKeepsTheFileSound) {
    // A log that an earlier file of the new name left behind is not this file's.
    testing::leave_stray_log(dir / "New_Name.db", PASSWORD);
    database.execute(
        "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) VALUES ('a','b','c','d')");
    database.update_identity(QStringLiteral("New Name"), RenameFile::Yes);
    // Locking and unlocking reopens the file from disk, so a stray log applied to it would show up
    // in the checks below.
    database.lock();
    database.unlock(PASSWORD);
    EXPECT_EQ(database.check_health(),
              Database::HealthResult(true, QStringLiteral("SQLCipher integrity check passed.")));
    EXPECT_EQ(database.fetch_all("SELECT lv_ID FROM lorvan").size(), 1U);
}

// A database under a name of its own, recorded in a real pointer file as the program keeps it,
// so that each step can be checked against the file that the next start would open.
class RecordedRenameTest : public ::testing::Test {
protected:
    // Writes the pointer record for Old_Name.db, so next_start finds the data from the first step.
    void SetUp() override {
        database.create_encrypted(PASSWORD);
        database.update_identity(QStringLiteral("Old Name"), RenameFile::No);
        database.execute(
            "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) VALUES "
            "('a','b','c','d')");
        remember(path);
    }

    // The path that the pointer file in the data directory sends the next start to, resolved for
    // comparison.
    fs::path next_start() const { return file_ops::resolve(get_active_database_path(dir.path())); }

    TempDir dir;
    // The file name that "Old Name" maps to, so the name-only update in SetUp keeps the store at
    // this path.
    fs::path path = file_ops::resolve(dir / "Old_Name.db");
    Database database{path};
    // Writes the real pointer record, unlike the list kept by IdentityTest.
    Database::RememberPath remember = [this](const fs::path& p) { remember_active_database(p, dir.path()); };
};

TEST_F(RecordedRenameTest, TheNextStartFindsTheDataAtEveryStep) {
    const fs::path target = file_ops::resolve(dir / "New_Name.db");
    int calls = 0;
    const auto watched = [&](const fs::path& p) {
        // The file already answers to both names while the record moves from one to the other.
        EXPECT_EQ(next_start(), path);
        // Both names point at one file while the record changes, so a stop at this point still
        // finds the data under either record.
        EXPECT_TRUE(file_ops::same_file(path, target));
        remember(p);
        EXPECT_EQ(next_start(), target);
        ++calls;
    };
    EXPECT_EQ(database.update_identity(QStringLiteral("New Name"), RenameFile::Yes, watched), target);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(database.fetch_all("SELECT lv_ID FROM lorvan").size(), 1U);

    // Back to the default name: the record goes, and the default file holds the data.
    database.update_identity(QStringLiteral("lorvan"), RenameFile::Yes, remember);
    EXPECT_FALSE(fs::exists(dir / "active_database.txt"));
    EXPECT_EQ(next_start(), file_ops::resolve(dir / "lorvan.db"));
    EXPECT_EQ(testing::list_dir(dir.path()),
              (std::vector<std::string>{"lorvan.db", "lorvan.db-shm", "lorvan.db-wal"}));
}

TEST_F(RecordedRenameTest, FailedMoveRollsBackFilePathRecordAndName) {
    struct Case {
        const char* name;
        QString display_name;
        std::function<void(const fs::path& target)> callback;
        const char* error;  // a part of the message
        // By default the target name is left free.
        std::function<void(const fs::path& target)> occupy = [](const fs::path&) {};
    };
    // The name is only 100 characters long, so it passes validation and fails only when the file
    // system refuses it.
    QString emoji;
    for (int i = 0; i < 100; ++i) {
        emoji += QString::fromUtf8("\U0001F600");  // 400 bytes of file name: too long for the file system
    }
    // The cases fail at four points: the record write, the rename, a name taken by a dangling
    // link, and reopening the moved file.
    const Case cases[] = {
        {"the record cannot be written", QStringLiteral("New Name"),
         [](const fs::path&) { throw OsError("The pointer file could not be written."); },
         "The pointer file could not be written."},
        {"a file name over 255 bytes", emoji, remember, "File name too long"},
        {"a name taken after the clash test", QStringLiteral("Taken"), remember,
         "A database named Taken.db already exists.",
         [](const fs::path& target) { fs::create_symlink("nowhere", target); }},
        {"the file does not open at its new name", QStringLiteral("New Name"),
         [this](const fs::path& p) {
             remember(p);
             // A directory where the moved file's log should be makes reopening it fail.
             if (p != path) fs::create_directory(p.string() + "-wal");  // not on the way back
         },
         "unable to open database file"},
    };
    for (const Case& c : cases) {
        // The target is computed by the same rules as the store uses, so the test can occupy it
        // and remove it afterwards.
        const fs::path target =
            dir.path() / file_ops::to_path(Database::filename_for_display_name(c.display_name));
        c.occupy(target);
        try {
            database.update_identity(c.display_name, RenameFile::Yes, c.callback);
            ADD_FAILURE() << c.name << ": renamed";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos)
                << c.name << ": " << error.what();
        }
        EXPECT_EQ(database.path(), path) << c.name;
        EXPECT_TRUE(database.is_unlocked()) << c.name;
        // Both the cached name and the name read back from the file are reverted.
        EXPECT_EQ(DatabaseTestAccess::display_name_cache(database), "Old Name") << c.name;
        EXPECT_EQ(database.display_name(), "Old Name") << c.name;
        EXPECT_EQ(database.fetch_all("SELECT lv_ID FROM lorvan").size(), 1U) << c.name;
        // The pointer record points at the old file again.
        EXPECT_EQ(next_start(), path) << c.name;
        std::error_code ignored;  // a name too long for the file system cannot even be looked up
        fs::remove(target.string() + "-wal", ignored);
        fs::remove(target, ignored);
        EXPECT_EQ(testing::list_dir(dir.path()),
                  (std::vector<std::string>{"Old_Name.db", "Old_Name.db-shm", "Old_Name.db-wal",
                                            "active_database.txt"}))
            << c.name;
    }
}

TEST(IdentityStates, LockedAndUnconfiguredStores) {
    TempDir dir;
    const fs::path path = dir / "lorvan.db";
    std::vector<fs::path> remembered;
    const auto remember = [&](const fs::path& p) { remembered.push_back(p); };

    Database fresh(path);
    // With no file yet, the rename only changes the path the store will use. The callback still
    // runs, and nothing is written to disk.
    const fs::path moved = fresh.update_identity(QStringLiteral("My Vault"), RenameFile::Yes, remember);
    EXPECT_EQ(moved, file_ops::resolve(dir / "My_Vault.db"));
    EXPECT_EQ(fresh.path(), moved);
    EXPECT_EQ(remembered, std::vector<fs::path>{moved});
    EXPECT_TRUE(testing::list_dir(dir.path()).empty());
    // The file is created at the renamed path and receives the chosen name.
    fresh.create_encrypted(PASSWORD);  // the chosen name goes into the new file
    fresh.lock();
    EXPECT_EQ(stored_name(moved, PASSWORD), "My Vault");

    try {
        // A locked store refuses even a name-only change.
        fresh.update_identity(QStringLiteral("Other"), RenameFile::No);
        FAIL();
    } catch (const DatabaseLockedError& error) {
        EXPECT_STREQ(error.what(), "Unlock the database before changing its name.");
    }
}

}  // namespace
}  // namespace lorvan
