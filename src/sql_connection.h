#pragma once
// Connections to SQLite files through the one SQLCipher library.
//
// Two kinds of connection exist: encrypted ones, which the store keys, and
// plain ones to unencrypted files of the older format (never keyed). Both run
// on the same library, but each kind raises its own error family, and the two
// families are unrelated, so a handler written for one never swallows the
// other:
//   sqlcipher::Error > sqlcipher::DatabaseError > {OperationalError, IntegrityError}
//   plain_sqlite::Error > plain_sqlite::DatabaseError > {OperationalError, IntegrityError}
//
// Transaction rules, the same for both kinds:
//  1. Opening runs no statement; every statement waits up to 5 s for a lock
//     held by another connection before it fails as an operational error.
//  2. Before an INSERT, UPDATE, DELETE or REPLACE statement (leading white
//     space and comments skipped) runs while no transaction is open, a plain
//     BEGIN runs first. Nothing else begins or ends a transaction by itself.
//  3. commit() and rollback() act only when a transaction is open.
//  4. executescript() commits first, then runs the statements as written.
//  5. in_transaction() is SQLite's own state (autocommit off).
//  6. Closing never commits: SQLite discards an open transaction.
//
// Values keep SQLite's storage class (null, integer, real, text, blob); rows
// are read by 0-based position or by column name.

#include "secret_buffer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lorvan {

// Which library family a connection (and so its errors) belongs to.
enum class ConnectionKind { Encrypted, Plain };

// The level of a database-library error within its family.
enum class SqlErrorKind { Error, Database, Operational, Integrity };

namespace sql_detail {

// Message, SQLite result code and cause of a database-library error.
class SqlErrorPayload {
public:
    SqlErrorPayload(std::string message, std::optional<int> result_code, std::exception_ptr cause)
        : message_(std::move(message)), result_code_(result_code), cause_(std::move(cause)) {}
    const std::string& message_utf8() const noexcept { return message_; }
    QString message() const { return QString::fromStdString(message_); }
    // The extended SQLite result code, or none for errors the program raises
    // with its own sentence.
    std::optional<int> result_code() const noexcept { return result_code_; }
    std::exception_ptr cause() const noexcept { return cause_; }

private:
    std::string message_;
    std::optional<int> result_code_;
    std::exception_ptr cause_;
};

// The family is a tag type, so each family's classes are distinct types with
// no common base but std::exception.
template <typename Family>
class BasicError : public std::exception, public SqlErrorPayload {
public:
    explicit BasicError(const QString& message, std::optional<int> result_code = std::nullopt,
                        std::exception_ptr cause = nullptr)
        : SqlErrorPayload(message.toStdString(), result_code, std::move(cause)) {}
    explicit BasicError(const char* message, std::optional<int> result_code = std::nullopt,
                        std::exception_ptr cause = nullptr)
        : SqlErrorPayload(std::string(message), result_code, std::move(cause)) {}
    const char* what() const noexcept override { return message_utf8().c_str(); }
};

template <typename Family>
class BasicDatabaseError : public BasicError<Family> {
public:
    using BasicError<Family>::BasicError;
};

template <typename Family>
class BasicOperationalError : public BasicDatabaseError<Family> {
public:
    using BasicDatabaseError<Family>::BasicDatabaseError;
};

template <typename Family>
class BasicIntegrityError : public BasicDatabaseError<Family> {
public:
    using BasicDatabaseError<Family>::BasicDatabaseError;
};

struct SqlcipherFamily {};
struct PlainSqliteFamily {};

}  // namespace sql_detail

// Errors of encrypted connections.
namespace sqlcipher {
using Error = sql_detail::BasicError<sql_detail::SqlcipherFamily>;
using DatabaseError = sql_detail::BasicDatabaseError<sql_detail::SqlcipherFamily>;
using OperationalError = sql_detail::BasicOperationalError<sql_detail::SqlcipherFamily>;
using IntegrityError = sql_detail::BasicIntegrityError<sql_detail::SqlcipherFamily>;
}  // namespace sqlcipher

// Errors of plain connections.
namespace plain_sqlite {
using Error = sql_detail::BasicError<sql_detail::PlainSqliteFamily>;
using DatabaseError = sql_detail::BasicDatabaseError<sql_detail::PlainSqliteFamily>;
using OperationalError = sql_detail::BasicOperationalError<sql_detail::PlainSqliteFamily>;
using IntegrityError = sql_detail::BasicIntegrityError<sql_detail::PlainSqliteFamily>;
}  // namespace plain_sqlite

// Throws the error of `family` at level `kind`.
[[noreturn]] void throw_sql_error(ConnectionKind family, SqlErrorKind kind, const QString& message,
                                  std::optional<int> result_code = std::nullopt,
                                  std::exception_ptr cause = nullptr);
// Throws the error that SQLite result code `result_code` maps to: constraint
// and mismatch -> IntegrityError; error, perm, abort, busy, locked, readonly,
// interrupt, ioerr, full, cantopen, protocol, empty, schema -> OperationalError;
// everything else (corrupt, notadb, ...) -> DatabaseError.
[[noreturn]] void throw_sqlite_result(ConnectionKind family, int result_code, const QString& message);
// The level that a result code maps to (see above).
SqlErrorKind sql_error_kind_for(int result_code) noexcept;

// One value as SQLite stores it.
class Value {
public:
    enum class Type { Null, Integer, Real, Text, Blob };

    Value() noexcept : data_(std::nullptr_t{}) {}
    Value(std::nullptr_t) noexcept : data_(std::nullptr_t{}) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    Value(T number) noexcept : data_(static_cast<std::int64_t>(number)) {}
    Value(double number) noexcept : data_(number) {}
    Value(const QString& text) : data_(text) {}
    Value(QString&& text) noexcept : data_(std::move(text)) {}
    Value(const char* utf8_text) : data_(QString::fromUtf8(utf8_text)) {}
    Value(QLatin1String text) : data_(QString(text)) {}
    Value(const QByteArray& blob) : data_(blob) {}
    // None is NULL.
    template <typename T>
    Value(const std::optional<T>& maybe) : Value() {
        if (maybe) {
            *this = Value(*maybe);
        }
    }

    Type type() const noexcept { return static_cast<Type>(data_.index()); }
    bool is_null() const noexcept { return type() == Type::Null; }
    bool is_integer() const noexcept { return type() == Type::Integer; }
    bool is_real() const noexcept { return type() == Type::Real; }
    bool is_text() const noexcept { return type() == Type::Text; }
    bool is_blob() const noexcept { return type() == Type::Blob; }

    // Integer value; a real is truncated toward zero, text is parsed when it is
    // a plain decimal integer, anything else is 0.
    std::int64_t to_int() const;
    // Real value; integers widen, text is parsed, anything else is 0.
    double to_double() const;
    // The value as text: text as stored, integers in decimal, reals in their
    // shortest round-trip form, blobs decoded as UTF-8, NULL as the empty text.
    QString to_text() const;
    // Text or none for NULL.
    std::optional<QString> to_optional_text() const;
    QByteArray to_blob() const;

    const std::variant<std::nullptr_t, std::int64_t, double, QString, QByteArray>& variant() const noexcept {
        return data_;
    }

    friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

private:
    std::variant<std::nullptr_t, std::int64_t, double, QString, QByteArray> data_;
};

using Params = std::vector<Value>;

// A result row: values by position and by column name.
class Row {
public:
    Row() = default;
    Row(std::shared_ptr<const QStringList> columns, std::vector<Value> values)
        : columns_(std::move(columns)), values_(std::move(values)) {}

    std::size_t size() const noexcept { return values_.size(); }
    // By 0-based position; throws std::out_of_range past the end.
    template <typename I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
    const Value& operator[](I index) const {
        return values_.at(static_cast<std::size_t>(index));
    }
    const Value& at(std::size_t index) const { return values_.at(index); }
    // By the column name the statement gives (exact match first, then ASCII
    // case-insensitive, as SQLite treats identifiers); throws std::out_of_range
    // for an unknown name.
    const Value& operator[](QStringView name) const;
    const Value& operator[](const char* name) const { return (*this)[QString::fromUtf8(name)]; }
    bool has_column(QStringView name) const noexcept;
    QStringList column_names() const { return columns_ ? *columns_ : QStringList{}; }
    const std::vector<Value>& values() const noexcept { return values_; }

private:
    std::shared_ptr<const QStringList> columns_;
    std::vector<Value> values_;
};

// The result of one execute(): all rows of a query, the row ID of the last
// insert and the number of changed rows (-1 for statements that are not
// INSERT, UPDATE, DELETE or REPLACE).
struct Cursor {
    std::vector<Row> rows;
    std::int64_t lastrowid = 0;
    std::int64_t rowcount = -1;

    std::optional<Row> fetchone() const {
        return rows.empty() ? std::nullopt : std::optional<Row>(rows.front());
    }
    const std::vector<Row>& fetchall() const noexcept { return rows; }
};

class Connection {
public:
    // Opens `path` (created when missing) with the library's defaults and a
    // 5-second busy wait. No statement runs and no key is set. Throws the
    // family's OperationalError when the file cannot be opened.
    static Connection open(const std::filesystem::path& path, ConnectionKind kind);
    // A transient in-memory database.
    static Connection open_memory(ConnectionKind kind);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Closes quietly (never commits).
    ~Connection();

    ConnectionKind kind() const noexcept { return kind_; }
    bool is_open() const noexcept { return db_ != nullptr; }

    // Runs one statement with "?" parameters bound in order and returns all
    // its rows. Prepared statements are cached by SQL text and reused.
    Cursor execute(const QString& sql, const Params& parameters = {});
    // Runs one statement once per parameter row through one prepared
    // statement; returns the total number of changed rows.
    std::int64_t executemany(const QString& sql, const std::vector<Params>& parameter_rows);
    // Commits an open transaction, then runs every statement of `script` as
    // written; the first failure ends it, leaving open any transaction the
    // script began.
    void executescript(const QString& script);
    // All rows of one query.
    std::vector<Row> fetch_all(const QString& sql, const Params& parameters = {});
    // The first row of one query, or none; the statement is not run further.
    std::optional<Row> fetch_one(const QString& sql, const Params& parameters = {});
    // Keys the main database with `key` (sqlite3_key_v2), or re-encrypts it
    // under `key` (sqlite3_rekey_v2). The bytes go to SQLCipher directly: no
    // SQL text ever holds them, so SQLite never keeps a copy that it frees
    // without wiping. An error never quotes the key.
    void key(const SecretBuffer& key);
    void rekey(const SecretBuffer& key);

    void commit();
    void rollback();
    bool in_transaction() const noexcept;

    // Copies every page of this connection's main database into `target`'s
    // main database through SQLite's online backup interface.
    void backup_to(Connection& target);

    // Closes the connection; an error that SQLite reports is thrown after the
    // handle has been given up. Closing a closed connection does nothing.
    void close();

    // The raw handle, for benchmarks and tests that measure the library itself.
    sqlite3* handle() const noexcept { return db_; }

private:
    struct CachedStatement {
        sqlite3_stmt* statement = nullptr;
        bool begins_transaction = false;  // INSERT/UPDATE/DELETE/REPLACE
        bool changes_rows = false;        // rowcount is reported
    };

    Connection(sqlite3* db, ConnectionKind kind) noexcept : db_(db), kind_(kind) {}
    void require_open() const;
    CachedStatement& prepare_cached(const QString& sql);
    void bind(sqlite3_stmt* statement, const Params& parameters);
    void begin_if_needed(const CachedStatement& cached);
    [[noreturn]] void raise_from_handle(int result_code) const;
    void finalize_cache() noexcept;
    void run_plain(const char* sql);

    sqlite3* db_ = nullptr;
    ConnectionKind kind_ = ConnectionKind::Encrypted;
    QHash<QString, CachedStatement> cache_;
};

}  // namespace lorvan
