// The store's core: construction, connections, the transaction scope,
// validation, file state and health, temporary and side files, and the lock
// state (unlock, lock, creation, re-keying). Display name, backup/restore and
// the older-format conversion live in the other sqlite_helper_*.cpp files.

#include "sqlite_helper.h"
#include "sqlite_helper_internal.h"

#include "file_ops.h"
#include "text_rules.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace lorvan {

using namespace store_detail;

namespace fs = std::filesystem;

// Keeps one store file behind a password: a Database holds the file path, an optional password
// buffer and an optional open session connection, and the data calls run on that session only
// while both are held. unlock opens the file with the key and validates it before changing
// anything. It then sets the session options, upgrades and completes the schema, validates again,
// commits and only then swaps the new connection in. Plain files are told apart by their first
// bytes and are only checked and read here. create_encrypted builds a new file under a hidden
// temporary name, renames it into place and unlocks it, and change_password re-keys on a separate
// connection and then unlocks again with the new password.
const QByteArray SQLITE_HEADER = QByteArray("SQLite format 3\0", 16);

// Columns that _validate_schema requires in the lorvan table; a table missing any one fails
// validation, while extra columns are allowed.
const QStringList REQUIRED_LORVAN_COLUMNS = {
    QStringLiteral("lv_ID"),           QStringLiteral("lv_mainCategory"), QStringLiteral("lv_subCategory1"),
    QStringLiteral("lv_subCategory2"), QStringLiteral("lv_subCategory3"), QStringLiteral("lv_key"),
    QStringLiteral("lv_value"),        QStringLiteral("lv_notes"),        QStringLiteral("lv_created"),
    QStringLiteral("lv_updated"),      QStringLiteral("lv_status"),
};

// Required in notes_events only when the stored schema version is 5 or higher.
const QStringList REQUIRED_NOTES_EVENTS_COLUMNS = {
    QStringLiteral("ne_ID"),          QStringLiteral("ne_entryDate"), QStringLiteral("ne_mainCategory"),
    QStringLiteral("ne_subCategory"), QStringLiteral("ne_eventNote"), QStringLiteral("ne_deadline"),
    QStringLiteral("ne_status"),
};

// A plain file counts as configured only when all of these keys are present in app_metadata.
// is_configured binds them to an IN list with exactly three placeholders, so that list must change
// together with this set.
const std::set<QString> SECURITY_METADATA_KEYS = {
    QStringLiteral("security_password_salt"),
    QStringLiteral("security_password_verifier"),
    QStringLiteral("security_kdf_iterations"),
};

// Read by _refresh_caches into the display-name cache, and written by _write_database_name.
const QString DATABASE_NAME_METADATA_KEY = QStringLiteral("database_name");
// Read by _refresh_caches into the last-backup cache.
const QString LAST_BACKUP_METADATA_KEY = QStringLiteral("last_backup_at");

// Matches any one of the listed punctuation characters or a control character from U+0000 to
// U+001F.
const QRegularExpression INVALID_FILENAME_CHARACTERS(QStringLiteral("[<>:\"/\\\\|?*\\x{0}-\\x{1F}]"));

// Built once at static initialisation: CON, PRN, AUX and NUL, plus COM1 to COM9 and LPT1 to LPT9,
// for 22 names.
const std::set<QString> WINDOWS_RESERVED_FILENAMES = [] {
    std::set<QString> names = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                               QStringLiteral("NUL")};
    for (const char* prefix : {"COM", "LPT"}) {
        for (int digit = 1; digit <= 9; ++digit) {
            names.insert(QString::fromLatin1(prefix) + QString::number(digit));
        }
    }
    return names;
}();

namespace {

// Takes the key as its one parameter; a key that is absent gives no row rather than a NULL value.
const QString SELECT_METADATA_VALUE = QStringLiteral("SELECT value FROM app_metadata WHERE key = ?");
const QString SELECT_SCHEMA_VERSION =
    QStringLiteral("SELECT value FROM app_metadata WHERE key = 'schema_version'");

// A stored schema version read as a whole number: `value` for comparisons
// (clamped to 64 bits), `decimal` exactly as the number reads.
struct SchemaNumber {
    std::int64_t value = 0;
    QString decimal;
};

// Reads decimal digits with an optional sign and white space around them.
// Returns none, with the reason in `why`, for anything else (NULL included).
std::optional<SchemaNumber> read_schema_number(const Value& stored, QString* why) {
    // Integer and Real values return at once; only Text and Blob values reach the digit parser
    // below.
    QString text;
    switch (stored.type()) {
        case Value::Type::Null:
            *why = QStringLiteral("The schema version is NULL.");
            return std::nullopt;
        case Value::Type::Integer: {
            const std::int64_t n = stored.to_int();
            return SchemaNumber{n, QString::number(n)};
        }
        case Value::Type::Real: {
            // Example: a stored 5.9 reads as 5, and -5.9 reads as -5.
            const std::int64_t n = stored.to_int();  // truncated toward zero
            return SchemaNumber{n, QString::number(n)};
        }
        case Value::Type::Text:
        case Value::Type::Blob:
            text = stored.to_text();
            break;
    }
    // Example: " +007 " strips to "+007", the sign is skipped and the digits "007" become "7",
    // giving value 7 and decimal "7".
    const QString stripped = text_rules::strip(text);
    qsizetype at = 0;
    bool negative = false;
    if (at < stripped.size() && (stripped[at] == u'+' || stripped[at] == u'-')) {
        negative = stripped[at] == u'-';
        ++at;
    }
    // An empty string or a lone sign has no digits and is refused here.
    if (at == stripped.size()) {
        *why = QStringLiteral("The schema version is not a whole number: %1").arg(text);
        return std::nullopt;
    }
    for (qsizetype i = at; i < stripped.size(); ++i) {
        if (stripped[i] < u'0' || stripped[i] > u'9') {
            *why = QStringLiteral("The schema version is not a whole number: %1").arg(text);
            return std::nullopt;
        }
    }
    QString digits = stripped.mid(at);
    // Leading zeros are dropped so that the length test below measures the magnitude; "000"
    // becomes "0".
    while (digits.size() > 1 && digits.startsWith(u'0')) {
        digits.remove(0, 1);
    }
    std::int64_t magnitude = 0;
    // At most 18 digits is below 10^18, so toLongLong cannot overflow. Any number of 19 or more
    // digits is clamped to the 64-bit limit of its sign, even one that would fit.
    bool clamped = digits.size() > 18;
    if (!clamped) {
        magnitude = digits.toLongLong();
    }
    SchemaNumber number;
    if (clamped) {
        number.value =
            negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    } else {
        number.value = negative ? -magnitude : magnitude;
    }
    // The decimal keeps every digit even when the value is clamped; "-0" and "-000" both read as
    // "0" with no minus.
    number.decimal = (negative && digits != QStringLiteral("0") ? QStringLiteral("-") : QString()) + digits;
    return number;
}

// Sorting by code points makes the error messages list the names in a fixed order, whatever order
// the database reports them in.
QString sorted_joined(QStringList names) {
    std::sort(names.begin(), names.end(), text_rules::less_code_points);
    return names.join(QStringLiteral(", "));
}

// Keeps the order of `required`; the comparison is exact and case-sensitive.
QStringList missing_from(const QStringList& required, const QStringList& present) {
    QStringList missing;
    for (const QString& name : required) {
        if (!present.contains(name)) {
            missing.append(name);
        }
    }
    return missing;
}

QStringList first_column_texts(const std::vector<Row>& rows, std::size_t column = 0) {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(rows.size()));
    for (const Row& row : rows) {
        texts.append(row[column].to_text());
    }
    return texts;
}

// A failed check, as the database error of the family the caller names.
[[noreturn]] void fail_validation(ConnectionKind family, const QString& message,
                                  std::exception_ptr cause = nullptr) {
    throw_sql_error(family, SqlErrorKind::Database, message, std::nullopt, std::move(cause));
}

}  // namespace

// ---------------------------------------------------------------- construction

Database::Database(Path path) : _path(std::move(path)), _display_name_cache(_default_display_name(_path)) {}

// The connection closes and the password buffer wipes itself.
Database::~Database() = default;

// Example: a stem that case-folds to "lorvan" gives "Lorvan"; "my_notes" gives "my notes"; a stem
// of only underscores strips to empty and also falls back to "Lorvan".
QString Database::_default_display_name(const Path& path) {
    const QString stem = file_ops::stem(path, file_ops::SuffixRule::FirstCharOnly);
    if (text_rules::casefold(stem) == QStringLiteral("lorvan")) {
        return QStringLiteral("Lorvan");
    }
    QString name = stem;
    name.replace(u'_', u' ');
    name = text_rules::strip(name);
    return name.isEmpty() ? QStringLiteral("Lorvan") : name;
}

// ---------------------------------------------------------------- connections

Connection Database::_open_encrypted(const Path& path, const QString& password, bool create) {
    // Unless creating, a path that is not a regular file is refused before any connection is
    // opened.
    if (!create && !file_ops::is_regular_file(path)) {
        throw FileNotFoundError(QStringLiteral("The database does not exist: ") + file_ops::to_qstring(path));
    }
    Connection connection = Connection::open(path, ConnectionKind::Encrypted);
    try {
        // Logging is silenced before the key is applied.
        connection.execute(QStringLiteral("PRAGMA cipher_log_level = NONE"));
        const SecretBuffer key = _password_key(password);
        if (key.empty()) {
            // SQLCipher takes no empty key, and no file is encrypted under
            // one: an empty password gets the answer of a wrong one.
            throw WrongKeyError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB)), SQLITE_NOTADB);
        }
        connection.key(key);
        const std::optional<Row> status = connection.fetch_one(QStringLiteral("PRAGMA cipher_status"));
        // Anything other than a "1" means the connection is not encrypting, so the file is refused
        // rather than read as plain.
        if (!status || (*status)[0].to_text() != QStringLiteral("1")) {
            throw sqlcipher::DatabaseError("The connection is not protected by SQLCipher.");
        }
        // The first read of the file's content: a key that does not decrypt
        // the first page fails here, as "file is not a database".
        try {
            connection.fetch_one(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        } catch (const sqlcipher::DatabaseError& error) {
            // The mask keeps the primary result code from an extended one. A missing code counts
            // as SQLITE_OK, so the original error is rethrown as it is.
            if ((error.result_code().value_or(SQLITE_OK) & 0xff) != SQLITE_NOTADB) {
                throw;
            }
            throw WrongKeyError(error.message(), error.result_code());
        }
    } catch (...) {
        // Every failure closes the connection before rethrowing. On success the caller gets a
        // connection that is open, keyed and proven readable.
        close_quietly(connection);
        throw;
    }
    return connection;
}

// Refuses an embedded NUL; otherwise returns the UTF-8 bytes in a SecretBuffer. An empty password
// gives an empty buffer, which _open_encrypted answers as a wrong key.
SecretBuffer Database::_password_key(const QString& password) {
    if (password.contains(QChar(u'\0'))) {
        throw InvalidArgument("The password cannot contain a null character.");
    }
    return SecretBuffer::from_utf8(password);
}

void Database::_configure_session_connection(Connection& connection) {
    // Rows of every connection are readable by name and by position.
    connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    // The session uses WAL; _checkpoint_active_database and change_password then truncate the WAL
    // so the main file holds every committed page.
    connection.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
}

// A plain connection gets foreign keys only, so checking or reading a plain file leaves its
// journal mode untouched.
Connection Database::_open_legacy(const Path& path) {
    Connection connection = Connection::open(path, ConnectionKind::Plain);
    connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    return connection;
}

// Returns a decoded copy of the held password, or throws while the store is locked.
QString Database::_current_password() const {
    if (!_password) {
        throw DatabaseLockedError("Unlock the encrypted database before accessing data.");
    }
    return _password->to_qstring();
}

Connection& Database::_session_connection() {
    // The same test as _current_password, without decoding the password for
    // every query.
    if (!_password) {
        throw DatabaseLockedError("Unlock the encrypted database before accessing data.");
    }
    // The password can be held without a session after a failed close in lock().
    if (!_connection) {
        throw DatabaseLockedError("The encrypted database session is not available.");
    }
    return *_connection;
}

// Each call runs on the connection that connect supplies; execute returns the affected row count.
std::int64_t Database::execute(const QString& query, const Params& parameters) {
    return connect([&](Connection& c) { return c.execute(query, parameters).rowcount; });
}

std::vector<Row> Database::fetch_all(const QString& query, const Params& parameters) {
    return connect([&](Connection& c) { return c.fetch_all(query, parameters); });
}

std::optional<Row> Database::fetch_one(const QString& query, const Params& parameters) {
    return connect([&](Connection& c) { return c.fetch_one(query, parameters); });
}

// ---------------------------------------------------------------- schema upgrade

void Database::_upgrade_schema(Connection& connection) {
    // A missing or unparseable version is left alone here; the validation that follows reports it.
    // Only versions 5 and 6 have upgrade scripts, and any other version passes through unchanged.
    const std::optional<Row> row = connection.fetch_one(SELECT_SCHEMA_VERSION);
    if (!row) {
        return;
    }
    QString why;
    const std::optional<SchemaNumber> version = read_schema_number((*row)[0], &why);
    if (!version) {
        return;
    }
    const QString* script = nullptr;
    if (version->value == 5) {
        script = &SCHEMA_V5_TO_CURRENT;
    } else if (version->value == 6) {
        script = &SCHEMA_V6_TO_CURRENT;
    } else {
        return;
    }
    try {
        connection.executescript(*script);
    } catch (...) {
        // A script that fails partway can leave a transaction open; rolling it back keeps the
        // partial upgrade out of the file before the error propagates.
        if (connection.in_transaction()) {
            connection.rollback();
        }
        throw;
    }
}

// ---------------------------------------------------------------- validation

void Database::_validate_connection(Connection& connection) {
    // The cipher check returns one row per problem, so any row at all fails.
    if (!connection.fetch_all(QStringLiteral("PRAGMA cipher_integrity_check")).empty()) {
        throw sqlcipher::DatabaseError("The encrypted database failed its cipher integrity check.");
    }
    const std::optional<Row> check = connection.fetch_one(QStringLiteral("PRAGMA integrity_check"));
    // A healthy file gives a single "ok" row; a missing row or any other text fails.
    if (!check || (*check)[0] != Value(QStringLiteral("ok"))) {
        throw sqlcipher::DatabaseError("The encrypted database failed its SQLite integrity check.");
    }
    _validate_schema(connection, ConnectionKind::Encrypted);
}

void Database::_validate_legacy_connection(Connection& connection, NotesRowCheck notes_rows) {
    const std::optional<Row> check = connection.fetch_one(QStringLiteral("PRAGMA integrity_check"));
    if (!check || (*check)[0] != Value(QStringLiteral("ok"))) {
        throw plain_sqlite::DatabaseError("The legacy database failed its integrity check.");
    }
    _validate_schema(connection, ConnectionKind::Plain, notes_rows);
}

// Checks run in a fixed order and the first failure throws: tables, lorvan columns, presence of a
// version, parsing of the version, a version not newer than SCHEMA_VERSION, notes_events for
// version 5 and up, blank required fields, then optionally the notes rows.
void Database::_validate_schema(Connection& connection, ConnectionKind error_type, NotesRowCheck notes_rows) {
    const QStringList tables = first_column_texts(
        connection.fetch_all(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")));
    const QStringList missing_tables =
        missing_from({QStringLiteral("lorvan"), QStringLiteral("app_metadata")}, tables);
    if (!missing_tables.isEmpty()) {
        fail_validation(error_type,
                        QStringLiteral("The file is not a valid Lorvan database. Missing tables: ") +
                            sorted_joined(missing_tables));
    }

    const QStringList lorvan_columns =
        first_column_texts(connection.fetch_all(QStringLiteral("PRAGMA table_info(lorvan)")), 1);
    const QStringList missing_columns = missing_from(REQUIRED_LORVAN_COLUMNS, lorvan_columns);
    if (!missing_columns.isEmpty()) {
        fail_validation(error_type, QStringLiteral("The Lorvan database is missing required columns: ") +
                                        sorted_joined(missing_columns));
    }

    const std::optional<Row> version_row = connection.fetch_one(SELECT_SCHEMA_VERSION);
    if (!version_row) {
        fail_validation(error_type, QStringLiteral("The Lorvan schema version is missing."));
    }
    QString why;
    const std::optional<SchemaNumber> version = read_schema_number((*version_row)[0], &why);
    if (!version) {
        fail_validation(error_type, QStringLiteral("The Lorvan schema version is invalid."),
                        std::make_exception_ptr(InvalidArgument(why)));
    }
    // The message quotes `decimal`, so a clamped huge version still shows its exact digits.
    if (version->value > SCHEMA_VERSION) {
        fail_validation(error_type,
                        QStringLiteral("This database was created by a newer Lorvan schema (version %1).")
                            .arg(version->decimal));
    }

    const bool has_notes_events = tables.contains(QStringLiteral("notes_events"));
    // Versions below 5 may lack notes_events; from 5 on, both the table and its columns are
    // required.
    if (version->value >= 5) {
        if (!has_notes_events) {
            fail_validation(error_type,
                            QStringLiteral("The Lorvan database is missing the notes_events table."));
        }
        const QStringList notes_columns =
            first_column_texts(connection.fetch_all(QStringLiteral("PRAGMA table_info(notes_events)")), 1);
        const QStringList missing_notes = missing_from(REQUIRED_NOTES_EVENTS_COLUMNS, notes_columns);
        if (!missing_notes.isEmpty()) {
            fail_validation(error_type,
                            QStringLiteral("The notes_events table is missing required columns: ") +
                                sorted_joined(missing_notes));
        }
    }

    // COALESCE with TRIM counts NULL, empty and space-only values as blank in any of the four
    // required fields.
    const std::optional<Row> blank_entries =
        connection.fetch_one(QStringLiteral("SELECT COUNT(*) FROM lorvan\n"
                                            "WHERE TRIM(COALESCE(lv_mainCategory, '')) = ''\n"
                                            "   OR TRIM(COALESCE(lv_subCategory1, '')) = ''\n"
                                            "   OR TRIM(COALESCE(lv_key, '')) = ''\n"
                                            "   OR TRIM(COALESCE(lv_value, '')) = ''"));
    if (blank_entries && (*blank_entries)[0].to_int() > 0) {
        fail_validation(error_type,
                        QStringLiteral("The Lorvan database contains records with missing required values."));
    }

    // Notes rows are checked only when the table exists and the caller asks for it. A NULL
    // ne_status makes NOT IN yield NULL, so that row is not counted.
    if (has_notes_events && notes_rows == NotesRowCheck::Yes) {
        const std::optional<Row> bad_notes = connection.fetch_one(QStringLiteral(
            "SELECT COUNT(*) FROM notes_events\n"
            "WHERE TRIM(COALESCE(ne_mainCategory, '')) = ''\n"
            "   OR TRIM(COALESCE(ne_eventNote, '')) = ''\n"
            "   OR ne_status NOT IN ('', 'Not Complete', 'In Progress', 'Complete', 'Cancelled')"));
        if (bad_notes && (*bad_notes)[0].to_int() > 0) {
            fail_validation(error_type,
                            QStringLiteral("The database contains invalid Notes and Events rows."));
        }
    }
}

// ---------------------------------------------------------------- file state

void Database::initialize() {
    // Creates the parent directory first; an empty parent means the current directory, which is
    // also where leftover temporaries are cleared.
    const Path directory = _path.parent_path();
    if (!directory.empty()) {
        file_ops::create_directories(directory);
    }
    // Start-up calls this once it holds the instance lock of the data directory, which is where the
    // active file lies: no other run can be building a file here now, so every hidden temporary
    // beside the active file is the remains of a run that was killed.
    file_ops::remove_hidden_temporaries(directory.empty() ? Path(".") : directory);
    // Only a plain file can be read without a password, so only then are the caches filled at
    // start-up.
    if (is_legacy_plaintext()) {
        _load_legacy_caches();
    }
}

bool Database::is_legacy_plaintext() const { return is_legacy_database(_path); }

// True when the path is a regular file whose first 16 bytes equal the plain SQLite header; a read
// error counts as false.
bool Database::is_legacy_database(const Path& path) {
    if (!file_ops::is_regular_file(path)) {
        return false;
    }
    try {
        return file_ops::read_head(path, SQLITE_HEADER.size()) == SQLITE_HEADER;
    } catch (const OsError&) {
        return false;
    }
}

// A missing, empty or unreadable-size file is unconfigured. A file without the plain header is
// configured. A plain file is configured when it holds all three security keys, or when it cannot
// be read.
bool Database::is_configured() const {
    try {
        if (!file_ops::is_regular_file(_path) || file_ops::file_size(_path) == 0) {
            return false;
        }
    } catch (const OsError&) {
        return false;
    }
    if (!is_legacy_database(_path)) {
        return true;  // an encrypted file is never opened here
    }
    try {
        Connection connection = _open_legacy(_path);
        std::set<QString> found;
        try {
            Params keys;
            for (const QString& key : SECURITY_METADATA_KEYS) {
                keys.emplace_back(key);
            }
            const std::vector<Row> rows = connection.fetch_all(
                QStringLiteral("SELECT key FROM app_metadata\nWHERE key IN (?, ?, ?)"), keys);
            for (const Row& row : rows) {
                found.insert(row[0].to_text());
            }
        } catch (...) {
            close_quietly(connection);
            throw;
        }
        connection.close();
        // A set comparison needs every one of the three keys; duplicate rows collapse into one
        // entry.
        return found == SECURITY_METADATA_KEYS;
    } catch (const plain_sqlite::Error&) {
        // A plain file that cannot be read is not offered for a new password.
        return true;
    }
}

// Any open or read failure is swallowed, leaving the caches at their previous values.
void Database::_load_legacy_caches() {
    try {
        Connection connection = _open_legacy(_path);
        try {
            _refresh_caches(connection);
        } catch (...) {
            close_quietly(connection);
            throw;
        }
        connection.close();
    } catch (const OsError&) {
    } catch (const plain_sqlite::Error&) {
    }
}

// A blank stored name keeps the current display name. An absent last-backup row clears its cache,
// while a blank one stores an empty string.
void Database::_refresh_caches(Connection& connection) {
    const std::optional<Row> name = connection.fetch_one(SELECT_METADATA_VALUE, {DATABASE_NAME_METADATA_KEY});
    if (name) {
        const QString trimmed = text_rules::strip((*name)[0].to_text());
        if (!trimmed.isEmpty()) {
            _display_name_cache = trimmed;
        }
    }
    const std::optional<Row> last_backup =
        connection.fetch_one(SELECT_METADATA_VALUE, {LAST_BACKUP_METADATA_KEY});
    if (last_backup) {
        _last_backup_cache = text_rules::strip((*last_backup)[0].to_text());
    } else {
        _last_backup_cache.reset();
    }
}

// Inserts the name, or replaces the value when the key already exists.
void Database::_write_database_name(Connection& connection, const QString& display_name) {
    connection.execute(QStringLiteral("INSERT INTO app_metadata (key, value)\n"
                                      "VALUES (?, ?)\n"
                                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                       {DATABASE_NAME_METADATA_KEY, display_name});
}

// Writes the default name only when none is stored or the stored one is blank, so a name that is
// already set stays.
void Database::_ensure_database_name(Connection& connection) {
    const std::optional<Row> row = connection.fetch_one(SELECT_METADATA_VALUE, {DATABASE_NAME_METADATA_KEY});
    if (!row || text_rules::strip((*row)[0].to_text()).isEmpty()) {
        _write_database_name(connection, _default_display_name(_path));
    }
}

QString Database::cipher_version() const {
    Connection connection = Connection::open_memory(ConnectionKind::Encrypted);
    const std::optional<Row> row = connection.fetch_one(QStringLiteral("PRAGMA cipher_version"));
    connection.close();
    return row ? (*row)[0].to_text() : QStringLiteral("Unavailable");
}

// Unconfigured and locked states are reported as healthy without touching the file. A plain file
// is opened and checked. An unlocked store is checked through its session, with failures returned
// as messages instead of thrown.
Database::HealthResult Database::check_health() {
    if (!is_configured()) {
        return {true, QStringLiteral("Ready to create an encrypted database.")};
    }
    if (is_legacy_plaintext()) {
        try {
            Connection connection = _open_legacy(_path);
            try {
                _validate_legacy_connection(connection);
            } catch (...) {
                close_quietly(connection);
                throw;
            }
            connection.close();
        } catch (const OsError& error) {
            return {false, QString::fromUtf8(error.what())};
        } catch (const plain_sqlite::Error& error) {
            return {false, QString::fromUtf8(error.what())};
        }
        return {true, QStringLiteral("Legacy database is ready for secure migration.")};
    }
    if (!is_unlocked()) {
        return {true, QStringLiteral("SQLCipher database is encrypted and locked.")};
    }
    try {
        connect([](Connection& connection) { _validate_connection(connection); });
    } catch (const OsError& error) {
        return {false, QString::fromUtf8(error.what())};
    } catch (const sqlcipher::Error& error) {
        return {false, QString::fromUtf8(error.what())};
    } catch (const DatabaseLockedError& error) {
        return {false, QString::fromUtf8(error.what())};
    }
    return {true, QStringLiteral("SQLCipher integrity check passed.")};
}

// ---------------------------------------------------------------- files

Database::Path Database::_temporary_path(const QString& purpose) const {
    // The temporary lies in the same directory as the active file under a hidden name, which lets
    // initialize find and remove leftovers.
    return _path.parent_path() / file_ops::hidden_temporary_name(_path.filename(), purpose);
}

void Database::_checkpoint_active_database() {
    // Nothing to flush when the file is absent or there is no session.
    if (!file_ops::exists(_path) || !is_unlocked()) {
        return;
    }
    Connection& connection = _session_connection();
    const std::optional<Row> row = connection.fetch_one(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    // The first column of wal_checkpoint is nonzero when the checkpoint was blocked, which leaves
    // WAL content outside the main file.
    if (row && (*row)[0].to_int() != 0) {
        throw sqlcipher::OperationalError("The database is currently busy and cannot be replaced.");
    }
}

// Returns `path` when it is free; otherwise the first free name of stem, "_", a counter from 1 to
// 999, and the suffix. It throws once all 999 are taken.
Database::Path Database::_available_path(const Path& path) {
    if (!file_ops::exists(path)) {
        return path;
    }
    const QString stem = file_ops::stem(path, file_ops::SuffixRule::FirstCharOnly);
    const QString suffix = file_ops::suffix(path, file_ops::SuffixRule::FirstCharOnly);
    for (int counter = 1; counter <= 999; ++counter) {
        const Path candidate = path.parent_path() /
                               file_ops::to_path(stem + QLatin1Char('_') + QString::number(counter) + suffix);
        if (!file_ops::exists(candidate)) {
            return candidate;
        }
    }
    throw FileExistsError("Unable to create a unique backup filename.");
}

// ---------------------------------------------------------------- lock state

void Database::unlock(const QString& password) {
    if (!is_configured()) {
        throw FileNotFoundError("The database has not been created.");
    }
    if (is_legacy_plaintext()) {
        throw DatabaseLockedError("The legacy database must be migrated before it can unlock.");
    }
    Connection connection = _open_encrypted(_path, password);
    try {
        // The two validations, the upgrade and every later query each read the
        // whole file; a page cache that holds it decrypts each page once
        // instead of at every pass. The size is an upper bound, not an
        // allocation.
        connection.execute(QStringLiteral("PRAGMA cache_size = -65536"));
        // Validation comes before the session settings: switching the journal
        // mode rewrites the file header, and a file that is refused (damaged,
        // foreign or of a newer schema) must be left exactly as it was.
        _validate_connection(connection);
        _configure_session_connection(connection);
        // The upgrade runs on a file already proven valid; SCHEMA then completes it, and the
        // second validation checks the upgraded result.
        _upgrade_schema(connection);
        connection.executescript(SCHEMA);
        _validate_connection(connection);
        _ensure_database_name(connection);
        // This commit makes any default-name write permanent; the caches are then read from the
        // committed state.
        connection.commit();
        _refresh_caches(connection);
    } catch (...) {
        // Closing discards an uncommitted name write; the store keeps its
        // previous password and session.
        close_quietly(connection);
        throw;
    }
    // The old session is dropped only after the new connection has passed every step, so a failure
    // above leaves the previous session in use.
    lock();
    _password.emplace(SecretBuffer::from_utf8(password));
    _connection.emplace(std::move(connection));
}

void Database::lock() {
    if (_connection) {
        // The session is taken out before closing, so _connection is empty even when close throws.
        std::optional<Connection> closing = std::exchange(_connection, std::nullopt);
        // A failed close keeps the password held, so data access reports the
        // missing session until the next lock or unlock.
        closing->close();
    }
    if (_password) {
        // Wiped before reset so the bytes are cleared before the buffer is freed.
        _password->wipe();
        _password.reset();
    }
}

// Refuses to run over a configured file. Returns the path where an unconfigured file at the target
// was kept, or nothing when there was none.
std::optional<Database::Path> Database::create_encrypted(const QString& password, const QDateTime& now) {
    if (is_configured()) {
        throw FileExistsError("The database has already been created.");
    }
    const Path directory = _path.parent_path();
    if (!directory.empty()) {
        file_ops::create_directories(directory);
    }
    // The new file is renamed over whatever lies at the path; a file that is there without
    // counting as a database is kept aside first, as a restore would keep it.
    const std::optional<Path> previous_file = _copy_unconfigured_file(QStringLiteral("_pre_create_"), now);
    // The file is built, named and validated under the temporary path; only a complete, committed
    // file is renamed over the target.
    const Path temporary = _temporary_path(QStringLiteral("create"));
    with_temporary_file(temporary, [&] {
        Connection connection = _open_encrypted(temporary, password, /*create=*/true);
        try {
            connection.executescript(SCHEMA);
            // Stores the current display-name cache, so a name derived from the path or set
            // earlier carries into the new file.
            _write_database_name(connection, _display_name_cache);
            _validate_connection(connection);
            connection.commit();
        } catch (...) {
            close_quietly(connection);
            throw;
        }
        connection.close();
        rename_over_database(temporary, _path);
        // Opens the renamed file as the session with the same password, which runs the full unlock
        // path of validation and caching.
        unlock(password);
    });
    return previous_file;
}

void Database::change_password(const QString& current_password, const QString& new_password) {
    // Flushes the session's WAL into the main file before a second connection re-keys it.
    _checkpoint_active_database();
    // Opening with the current password proves it before anything changes; a wrong one throws
    // WrongKeyError with the session still in place.
    Connection connection = _open_encrypted(_path, current_password);
    try {
        _validate_connection(connection);
        // The session is closed before re-keying, so from here on any failure leaves the store
        // locked.
        lock();
        connection.rekey(_password_key(new_password));
        // Truncating the WAL after the re-key leaves the re-encrypted pages in the main file only.
        connection.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (!connection.fetch_all(QStringLiteral("PRAGMA cipher_integrity_check")).empty()) {
            throw sqlcipher::DatabaseError("The re-encrypted database failed its integrity check.");
        }
        connection.commit();
    } catch (...) {
        close_quietly(connection);
        throw;
    }
    connection.close();
    // The final unlock reopens the file under the new key and validates it as a fresh session.
    lock();
    try {
        unlock(new_password);
    } catch (const WrongKeyError&) {
        // SQLCipher's re-key also answers success when writing the pages
        // failed before its commit and was rolled back: the file still has
        // its old key. That is a failed re-encryption, never a wrong password.
        throw sqlcipher::DatabaseError("The re-encrypted database failed its integrity check.", std::nullopt,
                                       std::current_exception());
    }
}

}  // namespace lorvan
