// Connections: storage classes, rows, the transaction rules, statement reuse,
// the two error families and the online copy.

#include "sql_connection.h"
#include "store_fixtures.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <type_traits>

namespace lorvan {
namespace {

using testing::TempDir;

// The two error families share no base class in either direction, so a catch clause written for
// one family can never catch an error from the other.
static_assert(!std::is_base_of_v<sqlcipher::Error, plain_sqlite::Error>);
static_assert(!std::is_base_of_v<plain_sqlite::Error, sqlcipher::Error>);
// Inside the cipher family the specific errors derive from DatabaseError, so a handler for
// DatabaseError also receives operational and integrity errors.
static_assert(std::is_base_of_v<sqlcipher::DatabaseError, sqlcipher::OperationalError>);
static_assert(std::is_base_of_v<sqlcipher::DatabaseError, sqlcipher::IntegrityError>);
static_assert(std::is_base_of_v<plain_sqlite::Error, plain_sqlite::DatabaseError>);
// Because sqlcipher::Error derives from std::exception, handlers that only know std::exception
// still see cipher errors, as the EXPECT_THROW(..., std::exception) checks below rely on.
static_assert(std::is_base_of_v<std::exception, sqlcipher::Error>);

// Every TEST_P on this fixture runs twice, once per ConnectionKind, and each run gets its own
// fresh TempDir member.
class ConnectionTest : public ::testing::TestWithParam<ConnectionKind> {
protected:
    // Encrypted runs key the file through testing::open_keyed with a fixed password, and plain
    // runs use Connection::open. Calling this twice with the same name reopens the same file with
    // the same key, which the reopen and backup tests depend on.
    Connection open(const std::string& name = "db.sqlite") {
        return GetParam() == ConnectionKind::Encrypted
                   ? testing::open_keyed(dir / name, QStringLiteral("secret"))
                   : Connection::open(dir / name, ConnectionKind::Plain);
    }
    TempDir dir;
};

TEST_P(ConnectionTest, ValuesKeepTheirStorageClass) {
    Connection c = open();
    c.executescript(QStringLiteral("CREATE TABLE t (v)"));
    // Each case must come back equal and with the same Value type. The large integer exceeds 2^53,
    // so equality holds only if it is stored and read as a 64-bit integer rather than passing
    // through a double. Empty text and an empty blob are listed apart from NULL so that none of
    // them collapses into another.
    const std::vector<Value> cases = {
        Value(),
        Value(std::int64_t{9007199254740993}),
        Value(-1),
        Value(2.5),
        Value(QStringLiteral("Straße 🙂")),
        Value(QString()),
        Value(QByteArray("\x00\x01\xff", 3)),
        Value(QByteArray()),
    };
    for (const Value& value : cases) {
        // Emptying the table before each insert lets fetch_one see only this case's row. typeof(v)
        // is selected only to name SQLite's storage class in a failure message.
        c.execute(QStringLiteral("DELETE FROM t"));
        c.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {value});
        const std::optional<Row> row = c.fetch_one(QStringLiteral("SELECT v, typeof(v) FROM t"));
        ASSERT_TRUE(row);
        EXPECT_EQ((*row)[0], value) << (*row)[1].to_text().toStdString();
        EXPECT_EQ((*row)[0].type(), value.type());
    }
}

TEST_P(ConnectionTest, RowsReadByPositionAndByName) {
    Connection c = open();
    const std::vector<Row> rows =
        c.fetch_all(QStringLiteral("SELECT 1 AS a, 'x' AS Name UNION ALL SELECT 2, 'y'"));
    ASSERT_EQ(rows.size(), 2u);
    // Lookup by name must return the same Value as lookup by position in the same row.
    EXPECT_EQ(rows[1]["a"], rows[1][0]);
    EXPECT_EQ(rows[1]["Name"], rows[1][1]);
    EXPECT_EQ(rows[1]["name"].to_text(), QStringLiteral("y"));  // SQLite names ignore ASCII case
    EXPECT_EQ(rows[0].column_names(), (QStringList{QStringLiteral("a"), QStringLiteral("Name")}));
    // Both an unknown name and an index past the last column (two columns, so index 2) throw
    // std::out_of_range rather than yielding a NULL value.
    EXPECT_THROW(rows[0]["missing"], std::out_of_range);
    EXPECT_THROW(rows[0][2], std::out_of_range);
}

TEST_P(ConnectionTest, OnlyDataChangesBeginATransaction) {
    struct Case {
        const char* sql;
        bool begins;
    };
    const Case cases[] = {
        {"INSERT INTO t VALUES (1)", true},
        {"  -- comment\n /* block */ insert into t values (2)", true},
        {"UPDATE t SET v = 3", true},
        {"DELETE FROM t WHERE v = 99", true},
        {"REPLACE INTO t VALUES (4)", true},
        {"SELECT * FROM t", false},
        {"PRAGMA user_version", false},
        {"CREATE TABLE u (x)", false},
        {"ALTER TABLE u ADD COLUMN y", false},
        {"DROP TABLE u", false},
        {"WITH x AS (SELECT 1) SELECT * FROM x", false},
    };
    Connection c = open();
    c.executescript(QStringLiteral("CREATE TABLE t (v)"));
    // The cases run in order against one connection, so u is created, altered and then dropped.
    // The commit after each case resets the state, and it must leave in_transaction false even
    // when nothing was open.
    for (const Case& item : cases) {
        c.execute(QString::fromUtf8(item.sql));
        EXPECT_EQ(c.in_transaction(), item.begins) << item.sql;
        c.commit();
        EXPECT_FALSE(c.in_transaction());
    }
}

TEST_P(ConnectionTest, CommitRollbackAndCloseFollowTheOpenTransaction) {
    Connection c = open();
    c.executescript(QStringLiteral("CREATE TABLE t (v)"));
    c.commit();  // nothing open: nothing happens
    c.rollback();
    // This insert opens a transaction, so the rollback that follows discards it and the table
    // reads empty.
    c.execute(QStringLiteral("INSERT INTO t VALUES (1)"));
    c.rollback();
    EXPECT_TRUE(c.fetch_all(QStringLiteral("SELECT v FROM t")).empty());
    c.execute(QStringLiteral("INSERT INTO t VALUES (2)"));
    c.commit();
    c.execute(QStringLiteral("INSERT INTO t VALUES (3)"));
    c.close();  // never commits
    // A fresh connection sees only row 2. Row 1 was rolled back, and row 3 was lost because close
    // discarded its open transaction.
    Connection again = open();
    const std::vector<Row> rows = again.fetch_all(QStringLiteral("SELECT v FROM t"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].to_int(), 2);
}

TEST_P(ConnectionTest, ScriptCommitsFirstAndKeepsItsOwnTransactionOnFailure) {
    Connection c = open();
    c.executescript(QStringLiteral("CREATE TABLE t (v)"));
    c.execute(QStringLiteral("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(c.in_transaction());
    // executescript first commits the pending insert of 1. The script then opens its own BEGIN
    // IMMEDIATE, inserts 2 and fails on the missing table, so its COMMIT never runs.
    EXPECT_THROW(c.executescript(QStringLiteral("BEGIN IMMEDIATE; INSERT INTO t VALUES (2);"
                                                "INSERT INTO missing VALUES (3); COMMIT;")),
                 std::exception);
    // The script's own transaction stays open; the insert before it was committed.
    EXPECT_TRUE(c.in_transaction());
    // Rolling back discards row 2 from the script's transaction. The row 1 that remains proves the
    // earlier commit happened.
    c.rollback();
    const std::vector<Row> rows = c.fetch_all(QStringLiteral("SELECT v FROM t"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].to_int(), 1);
}

TEST_P(ConnectionTest, CursorReportsRowIdAndChanges) {
    Connection c = open();
    c.executescript(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    // lastrowid follows the INTEGER PRIMARY KEY, giving 1 for the first insert and 2 for the
    // second.
    EXPECT_EQ(c.execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {1}).lastrowid, 1);
    EXPECT_EQ(c.execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {2}).lastrowid, 2);
    // rowcount is the number of rows changed, 2 here, and -1 for a SELECT, which changes nothing.
    EXPECT_EQ(c.execute(QStringLiteral("UPDATE t SET v = v + 1")).rowcount, 2);
    EXPECT_EQ(c.execute(QStringLiteral("SELECT * FROM t")).rowcount, -1);
    // executemany returns the total number of rows changed across all parameter sets: three
    // single-row inserts give 3.
    EXPECT_EQ(c.executemany(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {{3}, {4}, {5}}), 3);
}

TEST_P(ConnectionTest, PreparedStatementsAreReused) {
    Connection c = open();
    c.executescript(QStringLiteral("CREATE TABLE t (v)"));
    // Counts the statements currently prepared on the raw sqlite3 handle by walking
    // sqlite3_next_stmt from nullptr until it returns nullptr.
    const auto statements = [&] {
        int count = 0;
        for (sqlite3_stmt* s = sqlite3_next_stmt(c.handle(), nullptr); s != nullptr;
             s = sqlite3_next_stmt(c.handle(), s)) {
            ++count;
        }
        return count;
    };
    const QString insert = QStringLiteral("INSERT INTO t VALUES (?)");
    std::vector<Params> rows;
    for (int i = 0; i < 100; ++i) {
        rows.push_back({i});
    }
    c.executemany(insert, rows);
    const int after_batch = statements();
    // The batch has already prepared the insert. If single executes of identical SQL text reuse
    // that statement, the count stays the same after 100 more calls.
    for (int i = 0; i < 100; ++i) {
        c.execute(insert, {i});
    }
    EXPECT_EQ(statements(), after_batch);
    // 200 rows confirm that both the batch path and the single path really inserted their rows.
    EXPECT_EQ(c.fetch_one(QStringLiteral("SELECT COUNT(*) FROM t"))->at(0).to_int(), 200);
}

TEST_P(ConnectionTest, ErrorsComeInTheConnectionsFamily) {
    Connection c = open();
    c.executescript(QStringLiteral("CREATE TABLE t (v NOT NULL)"));
    struct Case {
        const char* sql;
        SqlErrorKind kind;
    };
    // A syntax error and an unknown table are operational errors, and the NOT NULL violation is an
    // integrity error. Two statements in one execute call give a plain database error of neither
    // kind.
    const Case cases[] = {
        {"SELEC 1", SqlErrorKind::Operational},
        {"SELECT * FROM missing", SqlErrorKind::Operational},
        {"INSERT INTO t VALUES (NULL)", SqlErrorKind::Integrity},
        {"SELECT 1; SELECT 2", SqlErrorKind::Database},
    };
    const bool encrypted = GetParam() == ConnectionKind::Encrypted;
    // Only the family that matches the fixture parameter may be caught. Within it, the
    // dynamic_casts check that the error is exactly the expected kind and always a DatabaseError.
    // ADD_FAILURE flags a statement that ran without throwing.
    for (const Case& item : cases) {
        try {
            c.execute(QString::fromUtf8(item.sql));
            ADD_FAILURE() << item.sql;
        } catch (const sqlcipher::Error& error) {
            EXPECT_TRUE(encrypted) << item.sql;
            EXPECT_EQ(item.kind == SqlErrorKind::Operational,
                      dynamic_cast<const sqlcipher::OperationalError*>(&error) != nullptr);
            EXPECT_EQ(item.kind == SqlErrorKind::Integrity,
                      dynamic_cast<const sqlcipher::IntegrityError*>(&error) != nullptr);
            EXPECT_NE(dynamic_cast<const sqlcipher::DatabaseError*>(&error), nullptr);
        } catch (const plain_sqlite::Error& error) {
            EXPECT_FALSE(encrypted) << item.sql;
            EXPECT_EQ(item.kind == SqlErrorKind::Operational,
                      dynamic_cast<const plain_sqlite::OperationalError*>(&error) != nullptr);
            EXPECT_EQ(item.kind == SqlErrorKind::Integrity,
                      dynamic_cast<const plain_sqlite::IntegrityError*>(&error) != nullptr);
            EXPECT_NE(dynamic_cast<const plain_sqlite::DatabaseError*>(&error), nullptr);
        }
        // Rollback with nothing open does nothing, as tested above. Here it clears any transaction
        // left by a failed insert before the next case runs.
        c.rollback();
    }
    // A placeholder with no parameter supplied must throw.
    EXPECT_THROW(c.execute(QStringLiteral("SELECT ?"), {}), std::exception);
}

TEST_P(ConnectionTest, OnlineCopyCopiesEveryPage) {
    Connection source = open("a.sqlite");
    source.executescript(QStringLiteral("CREATE TABLE t (v); INSERT INTO t VALUES ('kept');"));
    Connection target = open("b.sqlite");
    // backup_to copies the source database into the already open target connection.
    source.backup_to(target);
    // Closing the target and reopening b.sqlite with the same key makes the check read what was
    // actually written to that file.
    target.close();
    Connection copy = open("b.sqlite");
    EXPECT_EQ(copy.fetch_one(QStringLiteral("SELECT v FROM t"))->at(0).to_text(), QStringLiteral("kept"));
}

// The name generator appends Encrypted or Plain to each test name so the two runs can be told
// apart in the output.
INSTANTIATE_TEST_SUITE_P(BothKinds, ConnectionTest,
                         ::testing::Values(ConnectionKind::Encrypted, ConnectionKind::Plain),
                         [](const auto& info) {
                             return info.param == ConnectionKind::Encrypted ? "Encrypted" : "Plain";
                         });

TEST(ConnectionFamilies, ResultCodesMapToKinds) {
    struct Case {
        int code;
        SqlErrorKind kind;
    };
    // Extended codes such as SQLITE_CONSTRAINT_TRIGGER and SQLITE_IOERR_READ map through to their
    // primary code's kind. Constraint and mismatch codes give Integrity. Busy, locked, generic,
    // cannot-open, I/O and read-only codes give Operational. Not-a-database and corrupt codes give
    // Database.
    const Case cases[] = {
        {SQLITE_CONSTRAINT, SqlErrorKind::Integrity}, {SQLITE_CONSTRAINT_TRIGGER, SqlErrorKind::Integrity},
        {SQLITE_MISMATCH, SqlErrorKind::Integrity},   {SQLITE_BUSY, SqlErrorKind::Operational},
        {SQLITE_LOCKED, SqlErrorKind::Operational},   {SQLITE_ERROR, SqlErrorKind::Operational},
        {SQLITE_CANTOPEN, SqlErrorKind::Operational}, {SQLITE_IOERR_READ, SqlErrorKind::Operational},
        {SQLITE_READONLY, SqlErrorKind::Operational}, {SQLITE_NOTADB, SqlErrorKind::Database},
        {SQLITE_CORRUPT, SqlErrorKind::Database},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(sql_error_kind_for(item.code), item.kind) << item.code;
    }
    // A handler of one family never catches the other.
    EXPECT_THROW(
        {
            try {
                // throw_sql_error with Plain raises plain_sqlite::DatabaseError. The cipher-family
                // handler must let it pass, so it reaches EXPECT_THROW.
                throw_sql_error(ConnectionKind::Plain, SqlErrorKind::Database, QStringLiteral("x"));
            } catch (const sqlcipher::Error&) {
                ADD_FAILURE();
            }
        },
        plain_sqlite::DatabaseError);
}

TEST(ConnectionBusy, AStatementWaitsThenFailsAsOperational) {
    TempDir dir;
    Connection holder = Connection::open(dir / "busy.sqlite", ConnectionKind::Plain);
    // The script ends inside BEGIN IMMEDIATE, so holder keeps the write lock after executescript
    // returns.
    holder.executescript(QStringLiteral("CREATE TABLE t (v); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);"));
    Connection other = Connection::open(dir / "busy.sqlite", ConnectionKind::Plain);
    // other cannot get the write lock, and the test expects OperationalError to be thrown instead
    // of the call blocking.
    EXPECT_THROW(other.execute(QStringLiteral("INSERT INTO t VALUES (2)")), plain_sqlite::OperationalError);
}

TEST(ConnectionSecrets, KeyIsNeverQuotedInAnError) {
    TempDir dir;
    Connection c = Connection::open(dir / "s.sqlite", ConnectionKind::Encrypted);
    // c was opened encrypted but never keyed. Cipher logging is switched off first so that the
    // expected failure does not write library log output.
    c.execute(QStringLiteral("PRAGMA cipher_log_level = NONE"));
    // A connection that was never keyed cannot be re-keyed.
    try {
        // A connection that was never keyed cannot be re-keyed, so this must throw. The error text
        // must not contain the new key.
        c.rekey(SecretBuffer(QByteArrayView("hunter2")));
        FAIL();
    } catch (const sqlcipher::Error& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()).indexOf(QStringLiteral("hunter2")), -1);
    }
}

// Casting this blob literal to TEXT must raise OperationalError instead of returning text with
// bytes replaced.
TEST(ConnectionText, InvalidUtf8IsRefusedRatherThanAltered) {
    TempDir dir;
    Connection c = Connection::open(dir / "t.sqlite", ConnectionKind::Plain);
    EXPECT_THROW(c.execute(QStringLiteral("SELECT CAST(x'41ff42' AS TEXT)")), plain_sqlite::OperationalError);
}

TEST(SecretBufferTest, EveryReleaseIsWipedFirst) {
    std::vector<QByteArray> released;
    // The observer records each secret allocation's bytes at the moment it is released, so the
    // test sees what was left in memory.
    const auto previous = SecretBuffer::set_release_observer(
        [&](QByteArrayView bytes) { released.emplace_back(bytes.toByteArray()); });
    {
        SecretBuffer a = SecretBuffer::from_utf8(QStringLiteral("pässwörd"));
        EXPECT_EQ(a.to_qstring(), QStringLiteral("pässwörd"));
        // Growing the buffer releases the old, smaller allocation; that is the first recorded
        // release.
        a.append(QByteArrayView("!"));  // the smaller allocation is released
        SecretBuffer b = std::move(a);
        // The moved-from buffer is empty and releases nothing; b releases the larger allocation
        // when the scope ends.
        EXPECT_TRUE(a.empty());
    }
    // The previous observer is restored before any assertion, so a failure here cannot leave later
    // tests writing into this dead vector.
    SecretBuffer::set_release_observer(previous);
    ASSERT_EQ(released.size(), 2u);
    for (const QByteArray& bytes : released) {
        EXPECT_EQ(bytes, QByteArray(bytes.size(), '\0'));
    }
    // Both recorded releases are all zero bytes. The second has the UTF-8 length of the appended
    // password, which shows it is b's buffer.
    EXPECT_EQ(released[1].size(), QByteArray("pässwörd!").size());
}

}  // namespace
}  // namespace lorvan
