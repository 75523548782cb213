// The store on real encrypted files: creation, unlock and lock, the
// transaction scope, upgrades on unlock, validation, file state and health,
// re-keying and the store's temporary and side files.

#include "database_test_access.h"
#include "file_ops.h"
#include "sqlite_helper.h"
#include "store_fixtures.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace lorvan {
namespace {

namespace fs = std::filesystem;
using Access = DatabaseTestAccess;
using testing::TempDir;

const QString PASSWORD = QStringLiteral("correct horse battery");

// Decodes the exception text as UTF-8 so it can be compared with the expected sentences, which
// contain no other encoding.
QString text(const std::exception& error) { return QString::fromUtf8(error.what()); }

// Lists the file names in one directory level, sorted so that comparisons do not depend on the
// order the directory is iterated.
std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own temporary directory. Its default file name lorvan.db gives the default
// display name "Lorvan" and the sidecar names checked further down.
class StoreTest : public ::testing::Test {
protected:
    fs::path db_path() const { return dir / "lorvan.db"; }
    TempDir dir;
};

// ---------------------------------------------------------------- construction

TEST(StoreNames, DefaultDisplayNameComesFromTheFileName) {
    // The extension is dropped and underscores become spaces one for one, so "a__b" becomes "a
    // b". Any case of the bare stem "lorvan" gives "Lorvan", and so does a stem of only
    // underscores. Only the last extension goes, and directories are ignored. "Lorvan_con" is kept
    // apart from the bare stem.
    const std::pair<const char*, const char*> cases[] = {
        {"lorvan.db", "Lorvan"},
        {"LORVAN.db", "Lorvan"},
        {"Lorvan.db", "Lorvan"},
        {"Family_Records.db", "Family Records"},
        {"a__b.db", "a  b"},
        {"__.db", "Lorvan"},
        {"my.backup.db", "my.backup"},
        {"Lorvan_con.db", "Lorvan con"},
        {"/some/dir/Work_Stuff.db", "Work Stuff"},
    };
    for (const auto& [file, expected] : cases) {
        EXPECT_EQ(Access::default_display_name(fs::path(file)), QString::fromUtf8(expected)) << file;
        // The constructor derives the same name, so display_name agrees before any file exists.
        EXPECT_EQ(Database(fs::path(file)).display_name(), QString::fromUtf8(expected)) << file;
    }
}

TEST_F(StoreTest, ConstructionTouchesNothingAndStartsLocked) {
    // Constructing the store touches nothing on disk: the store starts locked and unconfigured.
    Database db(dir / "missing" / "deeper" / "x.db");
    EXPECT_FALSE(db.is_unlocked());
    EXPECT_FALSE(db.is_configured());
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // initialize creates the missing parent directories. It can be called again, and it never
    // creates the database file itself.
    db.initialize();
    EXPECT_TRUE(fs::is_directory(dir / "missing" / "deeper"));
    db.initialize();  // an existing directory is fine
    EXPECT_FALSE(fs::exists(dir / "missing" / "deeper" / "x.db"));
}

// ---------------------------------------------------------------- create, lock, unlock

TEST_F(StoreTest, CreateLockUnlockRoundTrip) {
    Database db(db_path());
    // Creation leaves the store unlocked, configured and in the encrypted format, with the lorvan
    // table ready for inserts.
    db.create_encrypted(PASSWORD);
    EXPECT_TRUE(db.is_unlocked());
    EXPECT_TRUE(db.is_configured());
    EXPECT_FALSE(db.is_legacy_plaintext());
    db.execute(
        QStringLiteral("INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) "
                       "VALUES ('a', 'b', 'k', 'v')"));
    db.lock();
    EXPECT_FALSE(db.is_unlocked());
    db.lock();  // a second lock does nothing

    // After locking, the file must not start with the plain SQLite header. A separate keyed
    // connection must still read both the row and the database_name written at creation.
    EXPECT_FALSE(file_ops::read_head(db_path(), 16).startsWith(SQLITE_HEADER));
    {
        Connection fresh = testing::open_keyed(db_path(), PASSWORD);
        EXPECT_EQ(fresh.fetch_one(QStringLiteral("SELECT lv_value FROM lorvan"))->at(0).to_text(),
                  QStringLiteral("v"));
        EXPECT_EQ(fresh
                      .fetch_one(QStringLiteral("SELECT value FROM app_metadata WHERE key = "
                                                "'database_name'"))
                      ->at(0)
                      .to_text(),
                  QStringLiteral("Lorvan"));
    }
    db.unlock(PASSWORD);
    EXPECT_TRUE(db.is_unlocked());
    EXPECT_EQ(db.fetch_all(QStringLiteral("SELECT * FROM lorvan")).size(), 1u);
    // A fresh unlock reads schema_version "7", the version that creation writes.
    EXPECT_EQ(db.fetch_one(QStringLiteral("SELECT value FROM app_metadata WHERE key = 'schema_version'"))
                  ->at(0)
                  .to_text(),
              QStringLiteral("7"));
}

TEST_F(StoreTest, CreationLeavesNoTemporaryFiles) {
    Database db(db_path());
    db.create_encrypted(PASSWORD);
    // Only the active file and its own write-ahead companions while unlocked.
    for (const std::string& name : names_in(dir.path())) {
        // While the store is unlocked, every file must start with "lorvan.db", which covers the
        // database and its write-ahead companions; creation's temporary files are already gone.
        EXPECT_TRUE(name.rfind("lorvan.db", 0) == 0) << name;
    }
    db.lock();
    // After lock only the database file itself remains.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"lorvan.db"});

    TempDir other;
    Database failing(other / "new.db");
    // A password with an embedded NUL is refused with InvalidArgument before anything is written.
    // The directory stays empty and the store stays locked.
    EXPECT_THROW(failing.create_encrypted(QString::fromUtf8("nul\0byte", 8)), InvalidArgument);
    EXPECT_TRUE(names_in(other.path()).empty());
    EXPECT_FALSE(failing.is_unlocked());

    // A second create on an existing store throws FileExistsError. The inner catch checks the
    // sentence and rethrows, so EXPECT_THROW still sees the type.
    EXPECT_THROW(
        {
            try {
                db.create_encrypted(PASSWORD);
            } catch (const FileExistsError& error) {
                EXPECT_EQ(text(error), QStringLiteral("The database has already been created."));
                throw;
            }
        },
        FileExistsError);
}

TEST_F(StoreTest, CreationWritesTheCachedDisplayName) {
    Database db(dir / "Family_Records.db");
    // The display name derived from "Family_Records" is stored as database_name at creation.
    db.create_encrypted(PASSWORD);
    EXPECT_EQ(db.fetch_one(QStringLiteral("SELECT value FROM app_metadata WHERE key = 'database_name'"))
                  ->at(0)
                  .to_text(),
              QStringLiteral("Family Records"));
}

TEST_F(StoreTest, CreationOverAStrayLogMakesASoundFile) {
    // A leftover log is placed at the store's path before creation. The new file must still be
    // sound after lock and unlock: its integrity check passes, lorvan is empty, and an insert
    // changes exactly one row.
    testing::leave_stray_log(db_path(), PASSWORD);

    Database db(db_path());
    db.create_encrypted(PASSWORD);
    db.lock();
    db.unlock(PASSWORD);
    EXPECT_EQ(db.check_health(),
              Database::HealthResult(true, QStringLiteral("SQLCipher integrity check passed.")));
    EXPECT_TRUE(db.fetch_all(QStringLiteral("SELECT lv_ID FROM lorvan")).empty());
    EXPECT_EQ(
        db.execute(QStringLiteral("INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) "
                                  "VALUES ('e', 'f', 'g', 'h')")),
        1);
}

TEST_F(StoreTest, WrongPasswordChangesNothing) {
    Database db(db_path());
    db.create_encrypted(PASSWORD);
    db.lock();
    const QByteArray before = testing::file_bytes(db_path());
    try {
        // A wrong password gives sqlcipher::DatabaseError carrying SQLite's own "file is not a
        // database" text.
        db.unlock(QStringLiteral("wrong"));
        FAIL();
    } catch (const sqlcipher::DatabaseError& error) {
        EXPECT_EQ(text(error), QStringLiteral("file is not a database"));
    }
    EXPECT_FALSE(db.is_unlocked());
    // The failed unlock leaves the store locked and the file byte for byte unchanged.
    EXPECT_EQ(testing::file_bytes(db_path()), before);

    db.unlock(PASSWORD);
    // A wrong password while the store is already unlocked still throws, but the existing session
    // keeps working.
    EXPECT_THROW(db.unlock(QStringLiteral("wrong")), sqlcipher::DatabaseError);
    EXPECT_TRUE(db.is_unlocked());
    EXPECT_EQ(db.fetch_all(QStringLiteral("SELECT * FROM lorvan")).size(), 0u);
}

TEST_F(StoreTest, UnusualPasswordsKeyAndReopenTheFile) {
    // The passwords cover quotes, non-Latin scripts, emoji and surrounding spaces; each must key,
    // lock and reopen its own file.
    const QString passwords[] = {
        QStringLiteral("it's \"quoted\" ''twice'"),
        QStringLiteral("Grüße, Ελληνικά, 日本語"),
        QStringLiteral("🔐 emoji 🙂"),
        QStringLiteral("  spaces kept  "),
    };
    int index = 0;
    for (const QString& password : passwords) {
        const fs::path path = dir / ("p" + std::to_string(index++) + ".db");
        Database db(path);
        db.create_encrypted(password);
        db.lock();
        db.unlock(password);
        EXPECT_TRUE(db.is_unlocked());
        db.lock();
        // The key is exactly the password's UTF-8 bytes.
        Connection fresh = testing::open_keyed(path, password);
        EXPECT_NO_THROW(fresh.fetch_all(QStringLiteral("SELECT * FROM lorvan")));
        // Appending one character always gives a different key, so this unlock must be refused.
        EXPECT_THROW(db.unlock(password.trimmed() + QStringLiteral("x")), sqlcipher::DatabaseError);
        // Files keyed through the quoted key pragma, as every file was keyed before, open, and the
        // pragma opens the files keyed now.
        Connection by_pragma = testing::open_keyed_by_pragma(path, password);
        EXPECT_NO_THROW(by_pragma.fetch_all(QStringLiteral("SELECT * FROM lorvan")));
        const fs::path keyed_by_pragma = dir / ("q" + std::to_string(index) + ".db");
        Connection older = testing::open_keyed_by_pragma(keyed_by_pragma, password);
        older.executescript(SCHEMA);
        older.close();
        Database older_db(keyed_by_pragma);
        older_db.unlock(password);
        EXPECT_TRUE(older_db.is_unlocked());
    }
}

TEST_F(StoreTest, NullCharacterIsRefusedBeforeAnyKey) {
    const QString password(QString::fromUtf8("a\0b", 3));
    try {
        // password_key refuses the NUL before it produces any key bytes.
        Access::password_key(password);
        FAIL();
    } catch (const InvalidArgument& error) {
        EXPECT_EQ(text(error), QStringLiteral("The password cannot contain a null character."));
    }
    // The key is the password's UTF-8 bytes, nothing quoted or escaped.
    EXPECT_EQ(Access::password_key(QString::fromUtf8("a'b é")).view(), QByteArrayView("a'b \xc3\xa9"));
    // open_encrypted applies the same refusal even when it is allowed to create the file.
    EXPECT_THROW(Access::open_encrypted(dir / "n.db", password, true), InvalidArgument);
}

TEST_F(StoreTest, OpenEncryptedRefusesMissingFilesAndDirectories) {
    // A missing file and a directory both give FileNotFoundError naming the path. Without the
    // create flag, the refusal creates nothing.
    for (const fs::path& path : {dir / "absent.db", dir.path()}) {
        try {
            Access::open_encrypted(path, PASSWORD);
            FAIL();
        } catch (const FileNotFoundError& error) {
            EXPECT_EQ(text(error),
                      QStringLiteral("The database does not exist: ") + file_ops::to_qstring(path));
        }
    }
    EXPECT_FALSE(fs::exists(dir / "absent.db"));
    // With true as the third argument, open_encrypted creates the missing file.
    Connection created = Access::open_encrypted(dir / "absent.db", PASSWORD, true);
    EXPECT_TRUE(fs::exists(dir / "absent.db"));
}

TEST_F(StoreTest, LockWipesThePasswordBuffer) {
    Database db(db_path());
    db.create_encrypted(QStringLiteral("pässwörd"));
    // The size of the held password buffer is recorded before lock releases it.
    const std::size_t size = Access::password(db)->size();
    EXPECT_EQ(Access::current_password(db), QStringLiteral("pässwörd"));
    std::vector<QByteArray> released;
    const auto previous = SecretBuffer::set_release_observer(
        [&](QByteArrayView bytes) { released.emplace_back(bytes.toByteArray()); });
    db.lock();
    SecretBuffer::set_release_observer(previous);
    EXPECT_FALSE(Access::password(db).has_value());
    // Lock releases exactly one secret buffer, of the recorded size and all zero bytes, and leaves
    // the store holding no password.
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0], QByteArray(static_cast<qsizetype>(size), '\0'));
}

TEST_F(StoreTest, LockedStoreRefusesDataAccess) {
    Database db(db_path());
    db.create_encrypted(PASSWORD);
    db.lock();
    bool ran = false;
    // Each data entry point must throw DatabaseLockedError with the same sentence while the store
    // is locked. connect must not run its callback at all.
    const std::function<void()> calls[] = {
        [&] { db.connect([&](Connection&) { ran = true; }); },
        [&] { db.execute(QStringLiteral("DELETE FROM lorvan")); },
        [&] { db.fetch_all(QStringLiteral("SELECT 1")); },
        [&] { db.fetch_one(QStringLiteral("SELECT 1")); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE();
        } catch (const DatabaseLockedError& error) {
            EXPECT_EQ(text(error), QStringLiteral("Unlock the encrypted database before accessing data."));
        }
    }
    EXPECT_FALSE(ran);

    db.unlock(PASSWORD);
    // drop_connection removes the session while the store still reports unlocked.
    Access::drop_connection(db);
    EXPECT_TRUE(db.is_unlocked());
    try {
        // Data access without a session uses a different sentence from the locked case.
        db.fetch_one(QStringLiteral("SELECT 1"));
        FAIL();
    } catch (const DatabaseLockedError& error) {
        EXPECT_EQ(text(error), QStringLiteral("The encrypted database session is not available."));
    }
    // check_health turns the same condition into an unhealthy result instead of throwing.
    EXPECT_EQ(
        db.check_health(),
        Database::HealthResult(false, QStringLiteral("The encrypted database session is not available.")));
}

TEST_F(StoreTest, UnlockRefusesMissingAndOlderFormatFiles) {
    Database missing(dir / "none.db");
    try {
        // Unlocking a store whose file does not exist reports that it has not been created.
        missing.unlock(PASSWORD);
        FAIL();
    } catch (const FileNotFoundError& error) {
        EXPECT_EQ(text(error), QStringLiteral("The database has not been created."));
    }
    // A plain file carrying the legacy security rows is recognised as legacy and refused until it
    // is migrated.
    testing::make_plain_file(db_path(), SCHEMA + testing::legacy_security_rows_script());
    Database legacy(db_path());
    try {
        legacy.unlock(PASSWORD);
        FAIL();
    } catch (const DatabaseLockedError& error) {
        EXPECT_EQ(text(error), QStringLiteral("The legacy database must be migrated before it can unlock."));
    }
}

// ---------------------------------------------------------------- transaction scope

class ScopeTest : public StoreTest {
protected:
    // Each scope test starts with a freshly created store that is already unlocked. count reads
    // through the store, while insert writes through whichever connection the scope hands over.
    void SetUp() override { db.create_encrypted(PASSWORD); }
    std::int64_t count() { return db.fetch_one(QStringLiteral("SELECT COUNT(*) FROM t"))->at(0).to_int(); }
    void insert(Connection& c, int v) { c.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {v}); }
    Database db{dir / "scope.db"};
};

TEST_F(ScopeTest, ErrorUndoesTheWholeScopeAndSuccessCommitsIt) {
    db.connect([](Connection& c) { c.executescript(QStringLiteral("CREATE TABLE t (v)")); });
    // An exception inside connect rolls back everything the callback did and propagates unchanged,
    // so count is 0 afterwards.
    EXPECT_THROW(db.connect([&](Connection& c) {
        insert(c, 1);
        insert(c, 2);
        throw RuntimeError("stop");
    }),
                 RuntimeError);
    EXPECT_EQ(count(), 0);
    // A normal return commits and passes the callback's value through: the second insert's row id
    // is 2.
    const std::int64_t last = db.connect([&](Connection& c) {
        insert(c, 1);
        return c.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {2}).lastrowid;
    });
    EXPECT_EQ(last, 2);
    EXPECT_FALSE(Access::session_connection(db).in_transaction());
    // Committed: another connection sees both rows.
    Connection other = testing::open_keyed(db.path(), PASSWORD);
    // A separate connection sees both rows, so they were committed and not just visible inside the
    // session.
    EXPECT_EQ(other.fetch_one(QStringLiteral("SELECT COUNT(*) FROM t"))->at(0).to_int(), 2);
}

TEST_F(ScopeTest, InnerScopeCommitsTheOuterWork) {
    db.connect([](Connection& c) { c.executescript(QStringLiteral("CREATE TABLE t (v)")); });
    // The nested connect commits when it exits, and that commit includes the outer scope's first
    // insert. The outer throw therefore undoes only row 3, leaving 2 rows.
    EXPECT_THROW(db.connect([&](Connection& c) {
        insert(c, 1);
        db.connect([&](Connection& inner) { insert(inner, 2); });
        insert(c, 3);
        throw RuntimeError("stop");
    }),
                 RuntimeError);
    EXPECT_EQ(count(), 2);
}

TEST_F(ScopeTest, QueriesLeaveNoTransactionAndRowsReadAlikeByNameAndPosition) {
    // db.execute and the fetch helpers leave no transaction open afterwards.
    db.execute(
        QStringLiteral("INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value, "
                       "lv_notes) VALUES ('a', 'b', 'k', 'v', NULL)"));
    const std::vector<Row> rows = db.fetch_all(QStringLiteral("SELECT * FROM lorvan"));
    EXPECT_FALSE(Access::session_connection(db).in_transaction());
    ASSERT_EQ(rows.size(), 1u);
    // Reading each required column by name equals reading it at index i, so
    // REQUIRED_LORVAN_COLUMNS lists the table's leading columns in table order.
    for (int i = 0; i < REQUIRED_LORVAN_COLUMNS.size(); ++i) {
        EXPECT_EQ(rows[0][REQUIRED_LORVAN_COLUMNS[i]], rows[0][i]);
    }
    EXPECT_TRUE(rows[0]["lv_notes"].is_null());
    // fetch_one returns an empty optional when no row matches, and fetch_all returns an empty
    // vector.
    EXPECT_FALSE(db.fetch_one(QStringLiteral("SELECT * FROM lorvan WHERE lv_ID = 99")).has_value());
    EXPECT_FALSE(Access::session_connection(db).in_transaction());
    EXPECT_TRUE(db.fetch_all(QStringLiteral("SELECT * FROM lorvan WHERE lv_ID = 99")).empty());
    // execute returns the number of rows changed: one row here.
    EXPECT_EQ(db.execute(QStringLiteral("UPDATE lorvan SET lv_notes = 'n'")), 1);
}

TEST_F(ScopeTest, FailingCommitRollsBackAndReportsTheCommitError) {
    db.connect([](Connection& c) {
        c.executescript(QStringLiteral(
            "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
            "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
    });
    // The deferred foreign key is checked only at commit. The insert succeeds inside the scope,
    // and the commit then fails with IntegrityError.
    EXPECT_THROW(db.connect([](Connection& c) { c.execute(QStringLiteral("INSERT INTO child VALUES (5)")); }),
                 sqlcipher::IntegrityError);
    // After the failed commit, the scope has rolled back: no transaction is open and no child row
    // exists.
    EXPECT_FALSE(Access::session_connection(db).in_transaction());
    EXPECT_EQ(db.fetch_one(QStringLiteral("SELECT COUNT(*) FROM child"))->at(0).to_int(), 0);
    // The session stays usable after a failure.
    EXPECT_EQ(db.execute(QStringLiteral("INSERT INTO parent VALUES (1)")), 1);
}

// ---------------------------------------------------------------- upgrades on unlock

class OlderVersionTest : public StoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(OlderVersionTest, UnlockUpgradesToSeven) {
    // The file is built with the version 5 or 6 schema plus sample entries and notes; unlock must
    // upgrade it to 7.
    testing::make_encrypted_file(db_path(), PASSWORD,
                                 testing::schema_v5_script(GetParam()) + testing::sample_entries_script() +
                                     testing::sample_notes_script());
    Database db(db_path());
    db.unlock(PASSWORD);
    EXPECT_EQ(db.fetch_one(QStringLiteral("SELECT value FROM app_metadata WHERE key = 'schema_version'"))
                  ->at(0)
                  .to_text(),
              QStringLiteral("7"));
    const std::vector<Row> notes =
        db.fetch_all(QStringLiteral("SELECT ne_ID, ne_status FROM notes_events ORDER BY ne_ID"));
    // The notes keep their ids, 3 and 7, through the upgrade. The first note's status reads as
    // empty text.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]["ne_ID"].to_int(), 3);
    EXPECT_EQ(notes[0]["ne_status"], Value(QString(QLatin1String(""))));
    EXPECT_EQ(notes[1]["ne_ID"].to_int(), 7);
    // The upgrade stores the default database_name, and the display name matches it.
    EXPECT_EQ(db.display_name(), QStringLiteral("Lorvan"));
    EXPECT_EQ(db.fetch_one(QStringLiteral("SELECT value FROM app_metadata WHERE key = 'database_name'"))
                  ->at(0)
                  .to_text(),
              QStringLiteral("Lorvan"));
}

INSTANTIATE_TEST_SUITE_P(Versions5And6, OlderVersionTest, ::testing::Values(5, 6));

TEST_F(StoreTest, UnlockLiftsVersionFour) {
    testing::make_encrypted_file(db_path(), PASSWORD,
                                 testing::schema_v4_script() + testing::sample_entries_script());
    Database db(db_path());
    db.unlock(PASSWORD);
    // Unlocking a version 4 file leaves four triggers in the schema.
    EXPECT_EQ(db.fetch_one(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"))
                  ->at(0)
                  .to_int(),
              4);
    // notes_events accepts a row given only a category and a note.
    EXPECT_EQ(db.execute(QStringLiteral("INSERT INTO notes_events (ne_mainCategory, ne_eventNote) "
                                        "VALUES ('m', 'e')")),
              1);
}

TEST_F(StoreTest, NewerVersionIsRefusedAndTheFileLeftAlone) {
    testing::make_encrypted_file(db_path(), PASSWORD,
                                 SCHEMA + QStringLiteral("UPDATE app_metadata SET value = '8' "
                                                         "WHERE key = 'schema_version';"));
    // The file bytes are captured so the test can prove the refused unlock wrote nothing.
    const QByteArray before = testing::file_bytes(db_path());
    Database db(db_path());
    try {
        db.unlock(PASSWORD);
        FAIL();
    } catch (const sqlcipher::DatabaseError& error) {
        // Version 8, newer than the supported 7, is refused with this sentence. The store stays
        // locked and the file is unchanged.
        EXPECT_EQ(text(error),
                  QStringLiteral("This database was created by a newer Lorvan schema (version 8)."));
    }
    EXPECT_FALSE(db.is_unlocked());
    EXPECT_EQ(testing::file_bytes(db_path()), before);
}

// ---------------------------------------------------------------- validation

TEST_F(StoreTest, ValidationReportsEachFaultWithItsSentence) {
    const QString lorvan_v4 = testing::schema_v4_script();
    const QString v5 = testing::schema_v5_script(5);
    const auto set_version = [](const char* version) {
        return QStringLiteral("UPDATE app_metadata SET value = '%1' WHERE key = 'schema_version';")
            .arg(QString::fromUtf8(version));
    };
    struct Case {
        QString script;
        // A nullptr message means validate_connection must accept the file.
        const char* message;  // nullptr: passes
    };
    // Missing tables and columns are listed sorted by name. "0009" is read numerically and
    // reported as version 9.
    const Case cases[] = {
        {QStringLiteral("CREATE TABLE unrelated (x);"),
         "The file is not a valid Lorvan database. Missing tables: app_metadata, lorvan"},
        {QStringLiteral("CREATE TABLE lorvan (lv_ID);"),
         "The file is not a valid Lorvan database. Missing tables: app_metadata"},
        {QStringLiteral("CREATE TABLE app_metadata (key, value); CREATE TABLE lorvan (lv_mainCategory, "
                        "lv_subCategory1, lv_subCategory2, lv_subCategory3, lv_key, lv_value, lv_notes, "
                        "lv_updated, lv_status);"),
         "The Lorvan database is missing required columns: lv_ID, lv_created"},
        {lorvan_v4 + QStringLiteral("DELETE FROM app_metadata;"), "The Lorvan schema version is missing."},
        {lorvan_v4 + set_version("seven"), "The Lorvan schema version is invalid."},
        // Only a layout whose value column allows NULL can hold a NULL version.
        {QString(lorvan_v4).replace(QStringLiteral("value TEXT NOT NULL"), QStringLiteral("value TEXT")) +
             QStringLiteral("UPDATE app_metadata SET value = NULL;"),
         "The Lorvan schema version is invalid."},
        {SCHEMA + set_version("8"), "This database was created by a newer Lorvan schema (version 8)."},
        {SCHEMA + set_version("0009"), "This database was created by a newer Lorvan schema (version 9)."},
        {lorvan_v4 + testing::sample_entries_script(), nullptr},
        {lorvan_v4 + QStringLiteral("CREATE TABLE notes_events (ne_mainCategory, ne_eventNote, ne_status);"
                                    "INSERT INTO notes_events VALUES ('m', 'e', 'Done');"),
         "The database contains invalid Notes and Events rows."},
        {lorvan_v4 + set_version("5"), "The Lorvan database is missing the notes_events table."},
        {lorvan_v4 + set_version("5") + QStringLiteral("CREATE TABLE notes_events (ne_ID, ne_entryDate);"),
         "The notes_events table is missing required columns: ne_deadline, ne_eventNote, ne_mainCategory, "
         "ne_status, ne_subCategory"},
        {v5 + testing::sample_notes_script(), nullptr},  // NULL statuses pass
        {SCHEMA + QStringLiteral("INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) "
                                 "VALUES ('a', 'b', 'k', 'v'); UPDATE lorvan SET lv_key = '   ';"),
         nullptr},  // refused by the update trigger, so the file stays sound
        {lorvan_v4 + QStringLiteral("DROP TRIGGER lorvan_required_fields_insert;"
                                    "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value)"
                                    " VALUES ('a', 'b', '   ', 'v');"),
         "The Lorvan database contains records with missing required values."},
        {lorvan_v4 + QStringLiteral("INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value)"
                                    " VALUES ('a', 'b', char(9), 'v');"),
         nullptr},
        // Authenticated pages whose content disagrees: an index whose entries are in the wrong order.
        {SCHEMA + QStringLiteral("CREATE TABLE t (a); INSERT INTO t VALUES (1), (2), (3);"
                                 "CREATE INDEX ti ON t (a); PRAGMA writable_schema = ON;"
                                 "UPDATE sqlite_master SET sql = 'CREATE INDEX ti ON t (a DESC)' "
                                 "WHERE name = 'ti'; PRAGMA writable_schema = OFF;"),
         "The encrypted database failed its SQLite integrity check."},
    };
    // Each case gets its own keyed file. Script errors are swallowed because some cases expect a
    // trigger to refuse a statement. The commit keeps whatever transaction the script left open.
    int index = 0;
    for (const Case& item : cases) {
        const fs::path path = dir / ("v" + std::to_string(index++) + ".db");
        {
            Connection build = testing::open_keyed(path, PASSWORD);
            try {
                build.executescript(item.script);
            } catch (const sqlcipher::Error&) {
                // Constraint refusals are part of some cases.
            }
            build.commit();
        }
        // Validation runs on a second connection, so it sees only what reached the file.
        Connection c = testing::open_keyed(path, PASSWORD);
        if (item.message == nullptr) {
            EXPECT_NO_THROW(Access::validate_connection(c)) << item.script.toStdString();
            continue;
        }
        try {
            Access::validate_connection(c);
            ADD_FAILURE() << item.message;
        } catch (const sqlcipher::DatabaseError& error) {
            EXPECT_EQ(text(error), QString::fromUtf8(item.message));
        }
    }

    // The same checks in the plain family for the older format.
    testing::make_plain_file(dir / "plain.db", QStringLiteral("CREATE TABLE lorvan (lv_ID);"));
    // The legacy validator reports the same sentence, but as a plain_sqlite::DatabaseError.
    Connection plain = Access::open_legacy(dir / "plain.db");
    try {
        Access::validate_legacy_connection(plain);
        FAIL();
    } catch (const plain_sqlite::DatabaseError& error) {
        EXPECT_EQ(text(error),
                  QStringLiteral("The file is not a valid Lorvan database. Missing tables: app_metadata"));
    }
}

TEST_F(StoreTest, DamagedFilesFailTheirIntegrityChecks) {
    Database db(db_path());
    db.create_encrypted(PASSWORD);
    db.lock();
    // Page 3 is damaged after locking, so the keyed reopen sees a page that fails authentication.
    testing::damage_page(db_path(), 3);
    Connection c = testing::open_keyed(db_path(), PASSWORD);
    try {
        Access::validate_connection(c);
        FAIL();
    } catch (const sqlcipher::DatabaseError& error) {
        EXPECT_EQ(text(error), QStringLiteral("The encrypted database failed its cipher integrity check."));
    }
    // The same damage makes unlock throw and leaves the store locked.
    EXPECT_THROW(db.unlock(PASSWORD), sqlcipher::DatabaseError);
    EXPECT_FALSE(db.is_unlocked());

    const fs::path plain = dir / "plain.db";
    testing::make_plain_file(
        plain, SCHEMA + testing::sample_entries_script() + testing::legacy_security_rows_script());
    // In the plain file, the damage is reported by the legacy integrity message instead.
    testing::damage_page(plain, 3);
    Connection legacy = Access::open_legacy(plain);
    try {
        Access::validate_legacy_connection(legacy);
        FAIL();
    } catch (const plain_sqlite::DatabaseError& error) {
        EXPECT_EQ(text(error), QStringLiteral("The legacy database failed its integrity check."));
    }
}

// ---------------------------------------------------------------- file state and health

TEST_F(StoreTest, ConfiguredStateFollowsTheFile) {
    // Builds something at lorvan.db in a fresh directory and asks a new store whether it counts as
    // configured.
    const auto configured = [&](const std::function<void(const fs::path&)>& make) {
        TempDir here;
        const fs::path path = here / "lorvan.db";
        make(path);
        return Database(path).is_configured();
    };
    const auto write = [](const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    // A missing path, an empty file or a directory does not count as configured. Any non-empty
    // bytes do.
    EXPECT_FALSE(configured([](const fs::path&) {}));
    EXPECT_FALSE(configured([&](const fs::path& p) { write(p, ""); }));
    EXPECT_FALSE(configured([](const fs::path& p) { fs::create_directory(p); }));
    EXPECT_TRUE(configured([&](const fs::path& p) { write(p, "short"); }));
    EXPECT_TRUE(configured([&](const fs::path& p) { write(p, std::string(5000, 'x')); }));
    EXPECT_TRUE(configured([](const fs::path& p) { Database(p).create_encrypted(PASSWORD); }));
    // For plain files, legacy_security_rows_script(3) counts as configured and (2) does not. A
    // blank security_kdf_iterations value still counts.
    EXPECT_TRUE(configured([](const fs::path& p) {
        testing::make_plain_file(p, SCHEMA + testing::legacy_security_rows_script(3));
    }));
    EXPECT_FALSE(configured([](const fs::path& p) {
        testing::make_plain_file(p, SCHEMA + testing::legacy_security_rows_script(2));
    }));
    EXPECT_TRUE(configured([](const fs::path& p) {
        testing::make_plain_file(p, SCHEMA + testing::legacy_security_rows_script(3) +
                                        QStringLiteral("UPDATE app_metadata SET value = '' WHERE key = "
                                                       "'security_kdf_iterations';"));
    }));
    // A plain file the library cannot query counts as configured.
    EXPECT_TRUE(configured(
        [](const fs::path& p) { testing::make_plain_file(p, QStringLiteral("CREATE TABLE x (y);")); }));
}

TEST_F(StoreTest, OlderFormatIsRecognisedByItsHeader) {
    testing::make_plain_file(db_path(),
                             SCHEMA + testing::legacy_security_rows_script() +
                                 QStringLiteral("INSERT INTO app_metadata VALUES ('database_name', "
                                                "'  Old Name '), ('last_backup_at', '  ');"));
    // Only the plain file is legacy. A directory and a missing path are not.
    EXPECT_TRUE(Database::is_legacy_database(db_path()));
    EXPECT_FALSE(Database::is_legacy_database(dir.path()));
    EXPECT_FALSE(Database::is_legacy_database(dir / "missing.db"));
    Database db(db_path());
    EXPECT_TRUE(db.is_legacy_plaintext());
    db.initialize();
    // initialize loads the caches from the plain file. The stored name comes back trimmed, and the
    // blank last_backup_at becomes an empty string rather than no value.
    EXPECT_EQ(Access::display_name_cache(db), QStringLiteral("Old Name"));
    EXPECT_EQ(Access::last_backup_cache(db), std::optional<QString>(QString()));
}

TEST_F(StoreTest, CachesFollowTheStoredMetadata) {
    Database db(db_path());
    db.create_encrypted(PASSWORD);
    Connection& c = Access::session_connection(db);
    // The last backup cache is pre-set so the test can see refresh_caches clear it.
    Access::set_last_backup_cache(db, QStringLiteral("old"));
    c.execute(QStringLiteral("UPDATE app_metadata SET value = '  ' WHERE key = 'database_name'"));
    // A blank stored name leaves the display cache unchanged. An absent last_backup_at resets its
    // cache to no value.
    Access::refresh_caches(db, c);
    EXPECT_EQ(Access::display_name_cache(db), QStringLiteral("Lorvan"));  // blank: unchanged
    EXPECT_EQ(Access::last_backup_cache(db), std::nullopt);               // absent: none
    c.execute(QStringLiteral("INSERT INTO app_metadata VALUES ('last_backup_at', ' 2025-01-01 10:00:00 ')"));
    Access::refresh_caches(db, c);
    // A present backup time is cached trimmed.
    EXPECT_EQ(Access::last_backup_cache(db), std::optional<QString>(QStringLiteral("2025-01-01 10:00:00")));
    Access::ensure_database_name(db, c);  // blank stored name: the default is written
    EXPECT_EQ(c.fetch_one(QStringLiteral("SELECT value FROM app_metadata WHERE key = 'database_name'"))
                  ->at(0)
                  .to_text(),
              QStringLiteral("Lorvan"));
    Access::write_database_name(c, QStringLiteral("Mine"));
    Access::ensure_database_name(db, c);  // a stored name is kept
    // The session writes above left a transaction open, so commit is needed before db.fetch_one
    // reads the kept name "Mine".
    c.commit();
    EXPECT_EQ(db.fetch_one(QStringLiteral("SELECT value FROM app_metadata WHERE key = 'database_name'"))
                  ->at(0)
                  .to_text(),
              QStringLiteral("Mine"));

    // An older file without app_metadata leaves both caches as they were.
    testing::make_plain_file(dir / "bare.db", QStringLiteral("CREATE TABLE lorvan (x);"));
    Database bare(dir / "bare.db");
    Access::set_last_backup_cache(bare, QStringLiteral("kept"));
    // Without app_metadata, load_legacy_caches does not throw. The display name falls back to the
    // file stem "bare", and the backup cache keeps its value.
    EXPECT_NO_THROW(Access::load_legacy_caches(bare));
    EXPECT_EQ(Access::display_name_cache(bare), QStringLiteral("bare"));
    EXPECT_EQ(Access::last_backup_cache(bare), std::optional<QString>(QStringLiteral("kept")));
}

TEST_F(StoreTest, HealthCheckNamesEveryState) {
    using Health = Database::HealthResult;
    const Health ready(true, QStringLiteral("Ready to create an encrypted database."));

    // A missing file or a directory path is reported as ready for creation.
    EXPECT_EQ(Database(dir / "none.db").check_health(), ready);
    EXPECT_EQ(Database(dir.path()).check_health(), ready);

    testing::make_plain_file(dir / "two_keys.db", SCHEMA + testing::legacy_security_rows_script(2));
    // The plain file built with (2) counts as unconfigured, so it is also ready for creation.
    EXPECT_EQ(Database(dir / "two_keys.db").check_health(), ready);

    testing::make_plain_file(dir / "legacy.db", SCHEMA + testing::legacy_security_rows_script());
    EXPECT_EQ(Database(dir / "legacy.db").check_health(),
              Health(true, QStringLiteral("Legacy database is ready for secure migration.")));

    testing::make_plain_file(dir / "no_meta.db", QStringLiteral("CREATE TABLE lorvan (x);"));
    // A plain file without app_metadata is unhealthy and carries the validation sentence.
    EXPECT_EQ(Database(dir / "no_meta.db").check_health(),
              Health(false, QStringLiteral(
                                "The file is not a valid Lorvan database. Missing tables: app_metadata")));

    std::ofstream(dir / "junk.db", std::ios::binary) << "junk";
    // Unreadable non-empty bytes cannot be told apart from ciphertext, so they are reported as
    // encrypted and locked.
    EXPECT_EQ(Database(dir / "junk.db").check_health(),
              Health(true, QStringLiteral("SQLCipher database is encrypted and locked.")));

    Database db(db_path());
    db.create_encrypted(PASSWORD);
    EXPECT_EQ(db.check_health(), Health(true, QStringLiteral("SQLCipher integrity check passed.")));
    // The health check leaves no transaction on the session.
    EXPECT_FALSE(Access::session_connection(db).in_transaction());
    db.lock();
    EXPECT_EQ(db.check_health(), Health(true, QStringLiteral("SQLCipher database is encrypted and locked.")));

    db.unlock(PASSWORD);
    Access::session_connection(db).executescript(QStringLiteral("DROP TABLE notes_events;"));
    // A validation failure is reported as unhealthy, and the store stays unlocked.
    EXPECT_EQ(db.check_health(),
              Health(false, QStringLiteral("The Lorvan database is missing the notes_events table.")));
    EXPECT_TRUE(db.is_unlocked());

    testing::damage_page(db_path(), 3);
    // Damage under an unlocked store is reported by the cipher integrity message.
    EXPECT_EQ(db.check_health(),
              Health(false, QStringLiteral("The encrypted database failed its cipher integrity check.")));

    fs::remove(db_path());
    // Once the file is gone, the store is ready for creation again, even though this store object
    // was unlocked.
    EXPECT_EQ(db.check_health(), ready);
}

TEST(StoreLibrary, CipherVersionIsTheBuiltLibrary) {
    // The version string is that of the linked library, obtained from a store whose file was never
    // created.
    EXPECT_EQ(Database(std::filesystem::path("x.db")).cipher_version(), QStringLiteral("4.14.0 community"));
}

// ---------------------------------------------------------------- re-keying

TEST_F(StoreTest, ChangePasswordRekeysInPlace) {
    Database db(db_path());
    db.create_encrypted(PASSWORD);
    db.execute(
        QStringLiteral("INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) "
                       "VALUES ('a', 'b', 'k', 'v')"));
    // The password changes in place while unlocked; the session stays open and the row survives.
    db.change_password(PASSWORD, QStringLiteral("n€w 'one'"));
    EXPECT_TRUE(db.is_unlocked());
    EXPECT_EQ(db.fetch_all(QStringLiteral("SELECT * FROM lorvan")).size(), 1u);
    db.lock();
    EXPECT_THROW(db.unlock(PASSWORD), sqlcipher::DatabaseError);
    db.unlock(QStringLiteral("n€w 'one'"));
    EXPECT_TRUE(db.is_unlocked());

    // From the locked state as well.
    db.lock();
    // Changing the password from the locked state also works and leaves the store unlocked.
    db.change_password(QStringLiteral("n€w 'one'"), QStringLiteral("third"));
    EXPECT_TRUE(db.is_unlocked());
}

TEST_F(StoreTest, FailedChangePasswordKeepsTheOldKey) {
    struct Case {
        QString current_password;
        QString new_password;
        const char* message;
        // A wrong current password fails while the session is still open, so the store stays
        // unlocked and usable. A NUL in the new password is refused only after the session is
        // closed.
        bool stays_unlocked;  // refused before the store's own connection was closed
    };
    const Case cases[] = {
        {QStringLiteral("wrong"), QStringLiteral("new"), "file is not a database", true},
        {PASSWORD, QString::fromUtf8("new\0", 4), "The password cannot contain a null character.", false},
    };
    Database db(db_path());
    db.create_encrypted(PASSWORD);
    for (const Case& item : cases) {
        db.unlock(PASSWORD);
        try {
            db.change_password(item.current_password, item.new_password);
            ADD_FAILURE() << item.message;
        } catch (const sqlcipher::DatabaseError& error) {
            EXPECT_EQ(text(error), QString::fromUtf8(item.message));
        } catch (const InvalidArgument& error) {
            EXPECT_EQ(text(error), QString::fromUtf8(item.message));
        }
        EXPECT_EQ(db.is_unlocked(), item.stays_unlocked) << item.message;
        if (item.stays_unlocked) {
            EXPECT_NO_THROW(db.fetch_all(QStringLiteral("SELECT * FROM lorvan")));
        }
        db.lock();
        // In both cases the old key still opens the file and "new" does not. The second case's new
        // password starts with "new", so nothing was re-keyed with its text.
        EXPECT_THROW(db.unlock(QStringLiteral("new")), sqlcipher::DatabaseError) << item.message;
        EXPECT_NO_THROW(db.unlock(PASSWORD)) << item.message;
    }
}

// ---------------------------------------------------------------- temporary and side files

TEST_F(StoreTest, TemporaryPathsAreHiddenAndFresh) {
    Database db(db_path());
    // Two calls with the same purpose must still give distinct paths.
    const fs::path a = Access::temporary_path(db, QStringLiteral("create"));
    const fs::path b = Access::temporary_path(db, QStringLiteral("create"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), dir.path());
    const std::string name = a.filename().string();
    EXPECT_EQ(name.rfind(".lorvan.db.", 0), 0u);
    // The name is "." + file name + "." + 32 characters + "." + purpose: 11 + 32 + 7 = 50
    // characters for "create".
    EXPECT_EQ(name.size(), std::string(".lorvan.db.").size() + 32 + std::string(".create").size());
    EXPECT_EQ(name.substr(name.size() - 7), ".create");
    // With a bare relative file name, the temporary path has no directory part either.
    EXPECT_EQ(Access::temporary_path(Database(fs::path("rel.db")), QStringLiteral("x")).parent_path(),
              fs::path());
}

TEST_F(StoreTest, AvailablePathCountsUpToNineHundredNinetyNine) {
    const auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };
    const fs::path base = dir / "lorvan_pre_restore_2025-01-31_120000.db";
    // A free base path is returned unchanged.
    EXPECT_EQ(Access::available_path(base), base);
    touch(base);
    touch(dir / "lorvan_pre_restore_2025-01-31_120000_2.db");
    // The suffix is the first free number from 1 upward, so the existing _2 does not push it past
    // _1.
    EXPECT_EQ(Access::available_path(base), dir / "lorvan_pre_restore_2025-01-31_120000_1.db");
    touch(dir / "x");
    // A name with no extension gets the suffix at the end.
    EXPECT_EQ(Access::available_path(dir / "x"), dir / "x_1");
    touch(dir / "a.b.db");
    // Only the last extension is split off: a.b.db becomes a.b_1.db.
    EXPECT_EQ(Access::available_path(dir / "a.b.db"), dir / "a.b_1.db");

    touch(dir / "full.db");
    for (int i = 1; i <= 998; ++i) {
        touch(dir / ("full_" + std::to_string(i) + ".db"));
    }
    // With _1 to _998 taken, 999 is the last number tried.
    EXPECT_EQ(Access::available_path(dir / "full.db"), dir / "full_999.db");
    touch(dir / "full_999.db");
    try {
        // Once _999 also exists, the search gives up with FileExistsError.
        Access::available_path(dir / "full.db");
        FAIL();
    } catch (const FileExistsError& error) {
        EXPECT_EQ(text(error), QStringLiteral("Unable to create a unique backup filename."));
    }
}

TEST_F(StoreTest, SidecarFilesAreRemovedQuietly) {
    // Removing sidecar files that do not exist does not throw.
    EXPECT_NO_THROW(Access::remove_sidecar_files(db_path()));
    std::ofstream(dir / "lorvan.db-wal") << "w";
    std::ofstream(dir / "lorvan.db-shm") << "s";
    Access::remove_sidecar_files(db_path());
    // Both -wal and -shm are removed. The database file was never created, so the directory ends
    // up empty.
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(StoreTest, CheckpointEmptiesTheLogOrReportsBusy) {
    Database locked(db_path());
    // A locked store has no session, so the checkpoint does nothing.
    EXPECT_NO_THROW(Access::checkpoint_active_database(locked));  // locked: nothing to do

    Database db(db_path());
    db.create_encrypted(PASSWORD);
    db.execute(QStringLiteral("INSERT INTO app_metadata VALUES ('k', 'v')"));
    Access::checkpoint_active_database(db);
    // A successful checkpoint truncates the write-ahead log to zero bytes.
    EXPECT_EQ(fs::file_size(dir / "lorvan.db-wal"), 0u);

    // A reader that holds a snapshot keeps the log from being truncated.
    db.execute(QStringLiteral("INSERT INTO app_metadata VALUES ('k2', 'v')"));
    Connection reader = testing::open_keyed(db_path(), PASSWORD);
    // The open read transaction holds a snapshot, so the log cannot be truncated. The checkpoint
    // fails with OperationalError and the store stays unlocked.
    reader.executescript(QStringLiteral("BEGIN; SELECT COUNT(*) FROM app_metadata;"));
    try {
        Access::checkpoint_active_database(db);
        FAIL();
    } catch (const sqlcipher::OperationalError& error) {
        EXPECT_EQ(text(error), QStringLiteral("The database is currently busy and cannot be replaced."));
    }
    EXPECT_TRUE(db.is_unlocked());
    reader.close();

    fs::remove(db_path());
    // After the database file has been removed, the checkpoint is again a quiet no-op.
    EXPECT_NO_THROW(Access::checkpoint_active_database(db));  // the file vanished: nothing to do
}

}  // namespace
}  // namespace lorvan
