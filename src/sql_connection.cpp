/*
 * Wraps SQLite handles in Connection objects that run one statement at a time through a
 * per-connection cache of prepared statements, turning results into Value and Row objects and
 * failures into exceptions of the connection's error family. A call to execute, executemany or
 * fetch_one goes through require_open, then prepare_cached, which parses and classifies the SQL
 * once, then bind and begin_if_needed, and then steps the statement; ResetOnExit resets it however
 * the call ends. The raw handle and the statement cache are the shared state, and every cached
 * statement is finalized before the handle is closed. Result codes are masked to their primary
 * code to choose between an integrity, operational or general database error.
 */
#include "sql_connection.h"

#include <QLocale>
#include <QUtf8StringView>

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace lorvan {

namespace {

// Used as the busy wait given to every opened handle, and as the total time backup_to keeps
// retrying a locked copy.
constexpr int BUSY_TIMEOUT_MS = 5000;
// Statements kept prepared per connection; the whole cache is dropped when it
// grows past this, which only ad-hoc SQL texts can cause.
constexpr qsizetype STATEMENT_CACHE_LIMIT = 256;
constexpr int BACKUP_BUSY_RETRY_MS = 250;
// 5000 / 250 = 20 retries, so a backup waits about as long for a lock as a statement does.
constexpr int BACKUP_BUSY_RETRIES = BUSY_TIMEOUT_MS / BACKUP_BUSY_RETRY_MS;

template <typename Family>
[[noreturn]] void throw_family(SqlErrorKind kind, const QString& message, std::optional<int> result_code,
                               std::exception_ptr cause) {
    // Every case throws the same message, code and cause; only the class chosen by kind and the
    // Family tag differ.
    switch (kind) {
        case SqlErrorKind::Error:
            throw sql_detail::BasicError<Family>(message, result_code, std::move(cause));
        case SqlErrorKind::Database:
            throw sql_detail::BasicDatabaseError<Family>(message, result_code, std::move(cause));
        case SqlErrorKind::Operational:
            throw sql_detail::BasicOperationalError<Family>(message, result_code, std::move(cause));
        case SqlErrorKind::Integrity:
            throw sql_detail::BasicIntegrityError<Family>(message, result_code, std::move(cause));
    }
    // Reached only when kind holds a value outside the four enumerators, for example one cast from
    // an integer; it keeps the function from returning.
    throw sql_detail::BasicDatabaseError<Family>(message, result_code, std::move(cause));
}

bool is_sql_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Skips white space and SQL comments; an unterminated block comment runs to the end.
const char* skip_space_and_comments(const char* p) noexcept {
    for (;;) {
        if (is_sql_space(*p)) {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            p += 2;
            while (*p != '\0' && *p != '\n') {
                ++p;
            }
        } else if (p[0] == '/' && p[1] == '*') {
            p += 2;
            while (*p != '\0' && !(p[0] == '*' && p[1] == '/')) {
                ++p;
            }
            // An unterminated block comment leaves p on the NUL, and stepping two bytes would run
            // past it.
            if (*p != '\0') {
                p += 2;
            }
        } else {
            return p;
        }
    }
}

bool is_identifier_char(char c) noexcept {
    // Bytes of 0x80 and above count as identifier characters, so a UTF-8 letter right after a
    // keyword still makes the word a longer name.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '$' || u >= 0x80;
}

// keyword must be lower case; only ASCII A–Z in the input is folded. If the input ends partway
// through the keyword, its NUL differs from the keyword's next character and the loop stops there.
bool starts_with_keyword(const char* p, const char* keyword) noexcept {
    for (; *keyword != '\0'; ++p, ++keyword) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != *keyword) {
            return false;
        }
    }
    // Requires a word boundary after the keyword: "insert(" and "INSERT into" match, "inserted"
    // does not.
    return !is_identifier_char(*p);
}

// The statements before which a transaction is begun implicitly.
bool is_data_change_statement(const char* sql) noexcept {
    // Only the first word is tested, so a statement that starts with WITH is not classed as a data
    // change.
    const char* p = skip_space_and_comments(sql);
    return starts_with_keyword(p, "insert") || starts_with_keyword(p, "update") ||
           starts_with_keyword(p, "delete") || starts_with_keyword(p, "replace");
}

// "; ;  -- end" gives true, while "; select 2" gives false because a second statement follows.
bool only_space_comments_or_semicolons(const char* p) noexcept {
    for (;;) {
        p = skip_space_and_comments(p);
        if (*p == ';') {
            ++p;
            continue;
        }
        return *p == '\0';
    }
}

// Built once per result and shared by every Row of it through the shared pointer.
std::shared_ptr<const QStringList> column_names(sqlite3_stmt* statement) {
    const int count = sqlite3_column_count(statement);
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        names.append(QString::fromUtf8(sqlite3_column_name(statement, i)));
    }
    return std::make_shared<const QStringList>(std::move(names));
}

// Resets a statement whatever way the caller leaves.
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt* statement) noexcept : statement_(statement) {}
    // Resetting lets the cached statement be stepped again by the next call. Its bindings stay in
    // place until the next bind replaces them, and the result of sqlite3_reset is not consulted.
    ~ResetOnExit() { sqlite3_reset(statement_); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* statement_;
};

}  // namespace

SqlErrorKind sql_error_kind_for(int result_code) noexcept {
    // Because open enables extended codes, detail sits in the high bits; masking keeps the primary
    // code. For example, SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff = 19, which is
    // SQLITE_CONSTRAINT and maps to Integrity. Codes in neither list, such as SQLITE_CORRUPT, fall
    // to Database.
    switch (result_code & 0xff) {
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
            return SqlErrorKind::Integrity;
        case SQLITE_ERROR:
        case SQLITE_PERM:
        case SQLITE_ABORT:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_READONLY:
        case SQLITE_INTERRUPT:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_EMPTY:
        case SQLITE_SCHEMA:
            return SqlErrorKind::Operational;
        default:
            return SqlErrorKind::Database;
    }
}

void throw_sql_error(ConnectionKind family, SqlErrorKind kind, const QString& message,
                     std::optional<int> result_code, std::exception_ptr cause) {
    // The first call never returns, so the second runs only for Plain.
    if (family == ConnectionKind::Encrypted) {
        throw_family<sql_detail::SqlcipherFamily>(kind, message, result_code, std::move(cause));
    }
    throw_family<sql_detail::PlainSqliteFamily>(kind, message, result_code, std::move(cause));
}

void throw_sqlite_result(ConnectionKind family, int result_code, const QString& message) {
    throw_sql_error(family, sql_error_kind_for(result_code), message, result_code);
}

// ---------------------------------------------------------------- Value

std::int64_t Value::to_int() const {
    // Text and blobs must parse as a whole decimal integer: "12" gives 12, while "12.5" and "abc"
    // give 0. NULL gives 0.
    switch (type()) {
        case Type::Integer:
            return std::get<std::int64_t>(data_);
        case Type::Real: {
            const double d = std::get<double>(data_);
            if (std::isnan(d)) {
                return 0;
            }
            // The literal rounds to 2^63, one past INT64_MAX. Values at or beyond either end
            // saturate instead of overflowing the cast, so 1e19 gives INT64_MAX, and -3.9
            // truncates to -3.
            if (d >= 9223372036854775807.0) {
                return std::numeric_limits<std::int64_t>::max();
            }
            if (d <= -9223372036854775808.0) {
                return std::numeric_limits<std::int64_t>::min();
            }
            return static_cast<std::int64_t>(d);
        }
        case Type::Text: {
            bool ok = false;
            const qlonglong n = std::get<QString>(data_).toLongLong(&ok);
            return ok ? n : 0;
        }
        case Type::Blob: {
            bool ok = false;
            const qlonglong n = std::get<QByteArray>(data_).toLongLong(&ok);
            return ok ? n : 0;
        }
        case Type::Null:
            break;
    }
    return 0;
}

double Value::to_double() const {
    // The same conversions as to_int but without truncation: "2.5" gives 2.5, and unparsable text
    // or blobs and NULL give 0.0.
    switch (type()) {
        case Type::Integer:
            return static_cast<double>(std::get<std::int64_t>(data_));
        case Type::Real:
            return std::get<double>(data_);
        case Type::Text: {
            bool ok = false;
            const double d = std::get<QString>(data_).toDouble(&ok);
            return ok ? d : 0.0;
        }
        case Type::Blob: {
            bool ok = false;
            const double d = std::get<QByteArray>(data_).toDouble(&ok);
            return ok ? d : 0.0;
        }
        case Type::Null:
            break;
    }
    return 0.0;
}

QString Value::to_text() const {
    switch (type()) {
        case Type::Text:
            return std::get<QString>(data_);
        case Type::Integer:
            return QString::number(std::get<std::int64_t>(data_));
        case Type::Real: {
            QString text = QString::number(std::get<double>(data_), 'g', QLocale::FloatingPointShortest);
            // A real keeps a visible fraction so that it never reads like an integer.
            if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n')) {
                text += QStringLiteral(".0");
            }
            return text;
        }
        case Type::Blob:
            // Invalid UTF-8 bytes become U+FFFD here, whereas read_value refuses such text.
            return QString::fromUtf8(std::get<QByteArray>(data_));
        case Type::Null:
            break;
    }
    return {};
}

std::optional<QString> Value::to_optional_text() const {
    // Only NULL maps to none; an empty text stays an empty string.
    if (is_null()) {
        return std::nullopt;
    }
    return to_text();
}

QByteArray Value::to_blob() const {
    // Integers, reals and text become the UTF-8 bytes of to_text, so 5 gives "5" and 2.0 gives
    // "2.0". NULL gives an empty array.
    switch (type()) {
        case Type::Blob:
            return std::get<QByteArray>(data_);
        case Type::Null:
            return {};
        default:
            return to_text().toUtf8();
    }
}

// ---------------------------------------------------------------- Row

const Value& Row::operator[](QStringView name) const {
    // A default-constructed row has no names, so every name lookup on it throws.
    if (columns_) {
        // The exact pass covers all columns before the case-insensitive pass. With columns "Id"
        // and "id", the name "id" picks the second. Among equal names, the first one wins.
        for (qsizetype i = 0; i < columns_->size(); ++i) {
            if ((*columns_)[i] == name) {
                return values_.at(static_cast<std::size_t>(i));
            }
        }
        for (qsizetype i = 0; i < columns_->size(); ++i) {
            if ((*columns_)[i].compare(name, Qt::CaseInsensitive) == 0) {
                return values_.at(static_cast<std::size_t>(i));
            }
        }
    }
    throw std::out_of_range("No column named " + name.toString().toStdString());
}

bool Row::has_column(QStringView name) const noexcept {
    // One case-insensitive pass is enough here, because an exact match also passes it.
    if (!columns_) {
        return false;
    }
    for (const QString& column : *columns_) {
        if (column.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- Connection

Connection Connection::open(const std::filesystem::path& path, ConnectionKind kind) {
    sqlite3* db = nullptr;
    // sqlite3_open_v2 can return a handle even when it fails. Its message is then more specific
    // than the generic text for rc, and the handle still has to be closed.
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw_sqlite_result(kind, rc, message);
    }
    sqlite3_extended_result_codes(db, 1);
    // Without this timeout, a lock held by another connection would fail at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    return Connection(db, kind);
}

Connection Connection::open_memory(ConnectionKind kind) {
    // ":memory:" is SQLite's name for a private database that disappears when its handle closes.
    return open(std::filesystem::path(":memory:"), kind);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), kind_(other.kind_), cache_(std::move(other.cache_)) {
    // Leaves other with no handle and no statements, so its destructor has nothing to finalize or
    // close.
    other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // Statements are finalized before their handle is closed; otherwise sqlite3_close_v2 keeps
        // the handle alive until its last statement is finalized.
        finalize_cache();
        if (db_ != nullptr) {
            sqlite3_close_v2(db_);
        }
        db_ = std::exchange(other.db_, nullptr);
        kind_ = other.kind_;
        cache_ = std::move(other.cache_);
        other.cache_.clear();
    }
    return *this;
}

Connection::~Connection() {
    finalize_cache();
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
    }
}

void Connection::finalize_cache() noexcept {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        // SQL made only of white space or comments is cached with a null statement, which
        // sqlite3_finalize accepts and ignores.
        sqlite3_finalize(it->statement);
    }
    cache_.clear();
}

void Connection::require_open() const {
    // A moved-from or closed connection has a null handle; operations that use the handle check it
    // here first.
    if (db_ == nullptr) {
        throw_sql_error(kind_, SqlErrorKind::Database,
                        QStringLiteral("Cannot operate on a closed database."));
    }
}

void Connection::raise_from_handle(int result_code) const {
    // The message is read from the handle, so this must run before any other SQLite call on db_
    // replaces the failing call's message.
    throw_sqlite_result(kind_, result_code, QString::fromUtf8(sqlite3_errmsg(db_)));
}

void Connection::run_plain(const char* sql) {
    // In the shown code, sqlite3_exec runs only the fixed texts BEGIN, COMMIT and ROLLBACK.
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        raise_from_handle(sqlite3_extended_errcode(db_));
    }
}

Connection::CachedStatement& Connection::prepare_cached(const QString& sql) {
    // Keys are the exact QString text, so "select 1" and "SELECT 1" are cached as separate
    // entries.
    auto found = cache_.find(sql);
    if (found != cache_.end()) {
        return *found;
    }
    // Dropping the whole cache keeps it bounded without tracking use; any text needed again is
    // simply prepared again.
    if (cache_.size() >= STATEMENT_CACHE_LIMIT) {
        finalize_cache();
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    // The length includes the terminating NUL. SQLITE_PREPARE_PERSISTENT marks the statement as
    // long-lived.
    const int rc = sqlite3_prepare_v3(db_, utf8.constData(), static_cast<int>(utf8.size()) + 1,
                                      SQLITE_PREPARE_PERSISTENT, &statement, &tail);
    if (rc != SQLITE_OK) {
        // The message is copied before finalize, because finalize is the next call on the handle.
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_finalize(statement);
        throw_sqlite_result(kind_, rc, message);
    }
    // Trailing semicolons and comments are accepted, as in "SELECT 1; -- done", but "SELECT 1;
    // SELECT 2" is refused. Refused and failed texts are never cached, so they fail the same way
    // on every call.
    if (tail != nullptr && !only_space_comments_or_semicolons(tail)) {
        sqlite3_finalize(statement);
        throw_sql_error(kind_, SqlErrorKind::Database,
                        QStringLiteral("You can only execute one statement at a time."));
    }
    CachedStatement cached;
    cached.statement = statement;
    // The text is classified once here, so later runs of the cached statement skip the keyword
    // scan.
    cached.begins_transaction = is_data_change_statement(utf8.constData());
    cached.changes_rows = cached.begins_transaction;
    // QHash::insert returns an iterator to the stored entry, and that entry is what the caller
    // keeps using.
    return *cache_.insert(sql, cached);
}

void Connection::bind(sqlite3_stmt* statement, const Params& parameters) {
    // The count is the largest parameter index, so "?1 ... ?3" expects three values even without
    // ?2. Values are matched to indexes 1..n in order.
    const int expected = sqlite3_bind_parameter_count(statement);
    if (static_cast<std::size_t>(expected) != parameters.size()) {
        throw_sql_error(kind_, SqlErrorKind::Database,
                        QStringLiteral("Incorrect number of bindings supplied. The current "
                                       "statement uses %1, and there are %2 supplied.")
                            .arg(expected)
                            .arg(parameters.size()));
    }
    // SQLite numbers parameters from 1, hence i + 1.
    for (int i = 0; i < expected; ++i) {
        const Value& value = parameters[static_cast<std::size_t>(i)];
        int rc = SQLITE_OK;
        switch (value.type()) {
            case Value::Type::Null:
                rc = sqlite3_bind_null(statement, i + 1);
                break;
            case Value::Type::Integer:
                rc = sqlite3_bind_int64(statement, i + 1, std::get<std::int64_t>(value.variant()));
                break;
            case Value::Type::Real:
                rc = sqlite3_bind_double(statement, i + 1, std::get<double>(value.variant()));
                break;
            case Value::Type::Text: {
                // SQLITE_TRANSIENT below makes SQLite copy the bytes, because utf8 is destroyed
                // when this case ends.
                const QByteArray utf8 = std::get<QString>(value.variant()).toUtf8();
                // A null pointer would bind NULL: the empty text must stay text.
                rc = sqlite3_bind_text64(statement, i + 1, utf8.isEmpty() ? "" : utf8.constData(),
                                         static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
                break;
            }
            case Value::Type::Blob: {
                const QByteArray& blob = std::get<QByteArray>(value.variant());
                // A zero-length zeroblob binds an empty blob without depending on a data pointer,
                // so the value stays a blob rather than becoming NULL.
                rc = blob.isEmpty()
                         ? sqlite3_bind_zeroblob(statement, i + 1, 0)
                         : sqlite3_bind_blob64(statement, i + 1, blob.constData(),
                                               static_cast<sqlite3_uint64>(blob.size()), SQLITE_TRANSIENT);
                break;
            }
        }
        if (rc != SQLITE_OK) {
            raise_from_handle(rc);
        }
    }
}

void Connection::begin_if_needed(const CachedStatement& cached) {
    // A non-zero autocommit means no transaction is open. Once BEGIN has run, later data changes
    // join that transaction until commit() or rollback().
    if (cached.begins_transaction && sqlite3_get_autocommit(db_) != 0) {
        run_plain("BEGIN");
    }
}

namespace {

Value read_value(sqlite3_stmt* statement, int column, ConnectionKind kind, const QStringList& names) {
    // Storage class is per value, so one column can yield different Value types in different rows.
    // Anything else, which is NULL, becomes a null Value.
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return Value(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(statement, column));
        case SQLITE_TEXT: {
            // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count refers
            // to the UTF-8 form that text points at.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            const int bytes = sqlite3_column_bytes(statement, column);
            QString decoded = QString::fromUtf8(text, bytes);
            // fromUtf8 substitutes U+FFFD for bad bytes; a stored text that is not
            // UTF-8 is refused rather than silently altered.
            if (decoded.contains(QChar::ReplacementCharacter) &&
                !QUtf8StringView(text, bytes).isValidUtf8()) {
                // Text that really stores U+FFFD as valid UTF-8 passes validation and is kept.
                // names.value gives an empty name for an index beyond the list.
                throw_sql_error(
                    kind, SqlErrorKind::Operational,
                    QStringLiteral("Could not decode to UTF-8 column '%1'").arg(names.value(column)));
            }
            return Value(std::move(decoded));
        }
        case SQLITE_BLOB: {
            // For a zero-length blob SQLite returns a null pointer, and QByteArray(nullptr, 0) is
            // then simply empty.
            const void* blob = sqlite3_column_blob(statement, column);
            const int bytes = sqlite3_column_bytes(statement, column);
            return Value(QByteArray(static_cast<const char*>(blob), bytes));
        }
        default:
            return Value();
    }
}

Row read_row(sqlite3_stmt* statement, const std::shared_ptr<const QStringList>& names, ConnectionKind kind) {
    const int count = sqlite3_column_count(statement);
    std::vector<Value> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Values are copied now, because the pointers SQLite returns for a column become invalid
        // after the next step.
        values.push_back(read_value(statement, i, kind, *names));
    }
    return Row(names, std::move(values));
}

}  // namespace

Cursor Connection::execute(const QString& sql, const Params& parameters) {
    require_open();
    CachedStatement& cached = prepare_cached(sql);
    Cursor cursor;
    // Such SQL yields an empty cursor, with rowcount -1 and lastrowid 0.
    if (cached.statement == nullptr) {
        return cursor;  // nothing but white space or comments
    }
    sqlite3_stmt* statement = cached.statement;
    // The guard is created before bind, so a bind or step failure still resets the statement and
    // leaves the cache entry usable.
    ResetOnExit reset(statement);
    bind(statement, parameters);
    // BEGIN runs only after a successful bind, so a parameter error never leaves a transaction
    // open.
    begin_if_needed(cached);
    std::shared_ptr<const QStringList> names;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        // Names are read on the first row only; a query with no rows never reads them.
        if (!names) {
            names = column_names(statement);
        }
        cursor.rows.push_back(read_row(statement, names, kind_));
    }
    if (rc != SQLITE_DONE) {
        raise_from_handle(rc);
    }
    if (cached.changes_rows) {
        cursor.rowcount = sqlite3_changes64(db_);
    }
    // Read after every statement, so after a SELECT it still shows the last insert made earlier on
    // this connection.
    cursor.lastrowid = sqlite3_last_insert_rowid(db_);
    return cursor;
}

std::int64_t Connection::executemany(const QString& sql, const std::vector<Params>& parameter_rows) {
    require_open();
    CachedStatement& cached = prepare_cached(sql);
    if (cached.statement == nullptr) {
        return -1;
    }
    sqlite3_stmt* statement = cached.statement;
    std::int64_t total = 0;
    // Each iteration has its own guard, which resets the statement before the next bind. Any rows
    // the statement returns are stepped through and dropped. A failing parameter row throws after
    // the earlier rows have run, and the changes of data-change statements stay in the open
    // transaction.
    for (const Params& parameters : parameter_rows) {
        ResetOnExit reset(statement);
        bind(statement, parameters);
        begin_if_needed(cached);
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            raise_from_handle(rc);
        }
        if (cached.changes_rows) {
            total += sqlite3_changes64(db_);
        }
    }
    // With no parameter rows, a data-change statement returns 0 and any other statement returns
    // -1.
    return cached.changes_rows ? total : -1;
}

std::vector<Row> Connection::fetch_all(const QString& sql, const Params& parameters) {
    // Runs through execute, so the caching, implicit BEGIN and rowcount rules are the same as
    // there.
    return execute(sql, parameters).rows;
}

std::optional<Row> Connection::fetch_one(const QString& sql, const Params& parameters) {
    require_open();
    CachedStatement& cached = prepare_cached(sql);
    if (cached.statement == nullptr) {
        return std::nullopt;
    }
    sqlite3_stmt* statement = cached.statement;
    ResetOnExit reset(statement);
    bind(statement, parameters);
    begin_if_needed(cached);
    // The statement is stepped only once; the reset on return abandons any remaining rows.
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        return read_row(statement, column_names(statement), kind_);
    }
    if (rc != SQLITE_DONE) {
        raise_from_handle(rc);
    }
    return std::nullopt;
}

void Connection::executescript(const QString& script) {
    require_open();
    // Committing first means the script starts outside any transaction; no implicit BEGIN is added
    // to its statements.
    commit();
    const QByteArray utf8 = script.toUtf8();
    const char* tail = utf8.constData();
    while (tail != nullptr && *tail != '\0') {
        sqlite3_stmt* statement = nullptr;
        // These statements bypass the cache and are finalized one by one. With -1, SQLite reads up
        // to the NUL, and tail moves past each statement that was parsed.
        int rc = sqlite3_prepare_v2(db_, tail, -1, &statement, &tail);
        if (rc != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
            sqlite3_finalize(statement);
            throw_sqlite_result(kind_, rc, message);
        }
        if (statement == nullptr) {
            break;  // only white space or comments were left
        }
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
            sqlite3_finalize(statement);
            throw_sqlite_result(kind_, rc, message);
        }
        sqlite3_finalize(statement);
    }
}

void Connection::key(const SecretBuffer& key) {
    require_open();
    // The length goes in as a byte count. On failure, errstr gives the generic text for rc, not
    // the handle's message.
    const int rc = sqlite3_key_v2(db_, "main", key.data(), static_cast<int>(key.size()));
    if (rc != SQLITE_OK) {
        throw_sqlite_result(kind_, rc, QString::fromUtf8(sqlite3_errstr(rc)));
    }
}

void Connection::rekey(const SecretBuffer& key) {
    require_open();
    int rc = sqlite3_rekey_v2(db_, "main", key.data(), static_cast<int>(key.size()));
    // SQLCipher answers SQLITE_OK even when the commit of the rewritten pages
    // failed. The write transaction it then leaves open still holds that
    // failure, and flushing it reports it.
    if (rc == SQLITE_OK && sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE) {
        rc = sqlite3_db_cacheflush(db_);
    }
    if (rc != SQLITE_OK) {
        throw_sqlite_result(kind_, rc, QString::fromUtf8(sqlite3_errstr(rc)));
    }
}

void Connection::commit() {
    require_open();
    // With autocommit on there is nothing to end, so a second commit() or rollback() does nothing.
    if (sqlite3_get_autocommit(db_) == 0) {
        run_plain("COMMIT");
    }
}

void Connection::rollback() {
    require_open();
    if (sqlite3_get_autocommit(db_) == 0) {
        run_plain("ROLLBACK");
    }
}

bool Connection::in_transaction() const noexcept {
    // A closed connection reports false instead of throwing.
    return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

void Connection::backup_to(Connection& target) {
    require_open();
    target.require_open();
    // The backup overwrites the target's pages, so it is refused while the target has an open
    // transaction.
    if (target.in_transaction()) {
        throw_sql_error(target.kind_, SqlErrorKind::Operational, QStringLiteral("target is in transaction"));
    }
    // SQLite records sqlite3_backup_init errors on the destination handle, so the target's code
    // and message are used.
    sqlite3_backup* backup = sqlite3_backup_init(target.db_, "main", db_, "main");
    if (backup == nullptr) {
        target.raise_from_handle(sqlite3_extended_errcode(target.db_));
    }
    int rc = SQLITE_OK;
    int busy_retries = 0;
    for (;;) {
        // -1 asks for all remaining pages in one step, so success normally ends with SQLITE_DONE;
        // SQLITE_OK would mean pages remain, and the loop steps again.
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // After 20 waits of 250 ms, rc is still BUSY or LOCKED and becomes an OperationalError
            // of the target's family.
            if (++busy_retries > BACKUP_BUSY_RETRIES) {
                break;
            }
            sqlite3_sleep(BACKUP_BUSY_RETRY_MS);
            continue;
        }
        if (rc != SQLITE_OK) {
            break;
        }
    }
    // Always called, so the backup object is released on every path.
    const int finish = sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE && finish == SQLITE_OK) {
        return;
    }
    // A step failure takes precedence. If the step reached DONE but finish failed, finish's code
    // is reported with the target's message.
    const int code = rc != SQLITE_DONE ? rc : finish;
    throw_sqlite_result(
        target.kind_, code,
        QString::fromUtf8(finish != SQLITE_OK ? sqlite3_errmsg(target.db_) : sqlite3_errstr(code)));
}

void Connection::close() {
    if (db_ == nullptr) {
        return;
    }
    finalize_cache();
    // The handle is detached before closing, so the connection counts as closed even if closing
    // throws, and a later close returns at once.
    sqlite3* db = std::exchange(db_, nullptr);
    const int rc = sqlite3_close_v2(db);
    if (rc != SQLITE_OK) {
        throw_sqlite_result(kind_, rc, QString::fromUtf8(sqlite3_errstr(rc)));
    }
}

}  // namespace lorvan
