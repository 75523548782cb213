#pragma once
// The store: the one Database object through which the program reaches the
// active SQLCipher file.
//
// The class is implemented in several files behind this header:
//   sqlite_helper.cpp           construction, connections, the transaction
//                               scope, validation, file state and health,
//                               temporary/side files, unlock/lock/create/re-key
//   sqlite_helper_identity.cpp  display name and file identity
//   sqlite_helper_backup.cpp    backup, restore and reset
//   sqlite_helper_legacy.cpp    conversion of older-format files
//
// States: no database (is_configured false), older format (a plain file that
// must be converted), locked (no password held) and unlocked (the password in
// a wiped-on-release buffer plus the one session connection). While unlocked,
// every query runs on the session connection through connect().

#include "errors.h"
#include "schema.h"
#include "secret_buffer.h"
#include "sql_connection.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace lorvan {

// The 16 bytes "SQLite format 3\0" that begin every unencrypted SQLite file.
extern const QByteArray SQLITE_HEADER;
extern const QStringList REQUIRED_LORVAN_COLUMNS;
extern const QStringList REQUIRED_NOTES_EVENTS_COLUMNS;
// The app_metadata keys of an older file's password configuration.
extern const std::set<QString> SECURITY_METADATA_KEYS;
extern const QString DATABASE_NAME_METADATA_KEY;  // "database_name"
extern const QString LAST_BACKUP_METADATA_KEY;    // "last_backup_at"
// One character < > : " / \ | ? * or U+0000..U+001F.
extern const QRegularExpression INVALID_FILENAME_CHARACTERS;
// CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9.
extern const std::set<QString> WINDOWS_RESERVED_FILENAMES;

// SQLCipher's "file is not a database" at the first read after keying: the
// key does not decrypt the file's first page. That is a wrong password, or a
// file that is not a database of this format (a damaged first page reads the
// same). Only _open_encrypted raises it, so that the same answer from a file
// that a key had already opened (damage found later) is never mistaken for a
// wrong password. It is a database error like any other for every handler
// that does not name it.
class WrongKeyError : public sqlcipher::DatabaseError {
public:
    using BasicDatabaseError::BasicDatabaseError;
};

// Whether update_identity moves the file to the name made from the display name.
enum class RenameFile { No, Yes };

// Whether validation counts notes_events rows that break the required-field and status rules.
// The older-format conversion skips that count: it repairs such notes or leaves them in the safety
// copy, so that a note never keeps the user from the rest of their data.
enum class NotesRowCheck { Yes, No };

class Database {
public:
    using Path = std::filesystem::path;
    // Turns one stored older-format value into its plain text.
    using DecryptValue = std::function<QString(const QString&)>;
    // Records the active file's new path (for the next start).
    using RememberPath = std::function<void(const Path&)>;
    // (ok, message) of the health check.
    using HealthResult = std::pair<bool, QString>;

    // Stores `path` exactly as given; touches no file. The store starts locked.
    explicit Database(Path path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // ---- file state (sqlite_helper.cpp)
    // Creates the file's directory and removes the hidden temporaries that killed runs left in it;
    // fills the caches from an older-format file. Start-up calls it once it holds the instance lock.
    void initialize();
    // The active database file.
    const Path& path() const noexcept { return _path; }
    // A non-empty regular file that is encrypted, or an older-format file with
    // its complete password configuration (or one the plain library cannot read).
    bool is_configured() const;
    // A password is held.
    bool is_unlocked() const noexcept { return _password.has_value(); }
    // The active file is a plain SQLite file of the older format.
    bool is_legacy_plaintext() const;
    // Whether the file at `path` begins with SQLITE_HEADER.
    static bool is_legacy_database(const Path& path);
    // The SQLCipher library's version text, or "Unavailable".
    QString cipher_version() const;
    // Health flag and message for the status lamp.
    HealthResult check_health();

    // ---- display name and identity (sqlite_helper_identity.cpp)
    // Reads the stored name while unlocked (refreshing the cache); not const
    // because it refreshes the cache from the file.
    QString display_name();
    static QString filename_for_display_name(const QString& display_name);
    Path update_identity(const QString& display_name, RenameFile rename_file,
                         const RememberPath& remember_path = {});

    // ---- backup, restore, reset (sqlite_helper_backup.cpp)
    // The last recorded backup time, refreshed from the file where possible.
    std::optional<QString> last_backup_at();
    Path backup(const Path& destination);
    // Stores `completed_at` (default: now) as "%Y-%m-%d %H:%M:%S" and returns it.
    QString record_successful_backup(std::optional<QDateTime> completed_at = std::nullopt);
    // Returns the safety copy of the replaced database, or none when there was no file to copy.
    std::optional<Path> restore_encrypted(const Path& source, const QString& source_password,
                                          const QDateTime& now = QDateTime::currentDateTime());
    void reset();

    // ---- older format (sqlite_helper_legacy.cpp)
    Path migrate_legacy_active(const QString& password, const DecryptValue& decrypt_value,
                               const QDateTime& now = QDateTime::currentDateTime());
    std::optional<Path> restore_legacy(const Path& source, const QString& source_password,
                                       const DecryptValue& decrypt_value,
                                       const QDateTime& now = QDateTime::currentDateTime());
    // Notes and events of the last converted older-format file that the new file refused; they
    // remain only in the safety copy (or in the restored backup file).
    int legacy_notes_left() const noexcept { return _legacy_notes_left; }
    // Notes and events of that conversion whose stored status was none the new file knows and
    // became the empty status; the safety copy (or the backup file) still holds the original.
    int legacy_statuses_cleared() const noexcept { return _legacy_statuses_cleared; }

    // ---- unlock, lock, creation, re-keying (sqlite_helper.cpp)
    // Returns the copy of a file that was there without counting as a database (see
    // _copy_unconfigured_file), or none.
    std::optional<Path> create_encrypted(const QString& password,
                                         const QDateTime& now = QDateTime::currentDateTime());
    void unlock(const QString& password);
    void lock();
    void change_password(const QString& current_password, const QString& new_password);

    // ---- transaction scope and queries (sqlite_helper.cpp)
    // Runs `block(Connection&)` on the session connection: commits when it
    // returns, rolls back and rethrows when it throws (a failed commit is
    // rolled back and its error thrown). Scopes do not nest as transactions:
    // the end of any scope commits everything open on the session connection.
    // Returns what the block returns.
    template <typename Block>
    std::invoke_result_t<Block&, Connection&> connect(Block&& block);
    // One statement in a scope of its own; the number of changed rows.
    std::int64_t execute(const QString& query, const Params& parameters = {});
    // All rows of one query, in a scope of its own.
    std::vector<Row> fetch_all(const QString& query, const Params& parameters = {});
    // The first row of one query, or none, in a scope of its own.
    std::optional<Row> fetch_one(const QString& query, const Params& parameters = {});

private:
    friend struct DatabaseTestAccess;

    // sqlite_helper_legacy.cpp
    void _build_encrypted_from_legacy(Connection& source, const Path& destination, const QString& password,
                                      const DecryptValue& decrypt_value);
    // sqlite_helper_backup.cpp
    std::optional<Path> _create_pre_restore_backup(const QDateTime& now = QDateTime::currentDateTime());
    // A free name beside the active file: its stem, `label`, the time and ".db".
    Path _safety_copy_path(const QString& label, const QDateTime& now) const;
    // Copies a non-empty active file that does not count as configured byte for byte to
    // _safety_copy_path(label, now); none when there is no such file.
    std::optional<Path> _copy_unconfigured_file(const QString& label, const QDateTime& now);
    Path _validate_restore_source(const Path& source);
    void _replace_active_file(const Path& replacement);
    // sqlite_helper_identity.cpp
    static QString _validate_display_name(const QString& display_name);

    // sqlite_helper.cpp
    void _checkpoint_active_database();
    static Connection _open_encrypted(const Path& path, const QString& password, bool create = false);
    static Connection _open_legacy(const Path& path);
    // The key for SQLCipher: the password's UTF-8 bytes, the same passphrase
    // that the quoted key pragma hands over. Refuses the null character.
    static SecretBuffer _password_key(const QString& password);
    QString _current_password() const;
    Connection& _session_connection();
    static void _configure_session_connection(Connection& connection);
    Path _temporary_path(const QString& purpose) const;
    void _refresh_caches(Connection& connection);
    void _load_legacy_caches();
    static void _validate_connection(Connection& connection);
    static void _upgrade_schema(Connection& connection);
    static void _validate_legacy_connection(Connection& connection,
                                            NotesRowCheck notes_rows = NotesRowCheck::Yes);
    // `error_type` names the family whose DatabaseError reports a failed check.
    static void _validate_schema(Connection& connection, ConnectionKind error_type,
                                 NotesRowCheck notes_rows = NotesRowCheck::Yes);
    void _ensure_database_name(Connection& connection);
    static void _write_database_name(Connection& connection, const QString& display_name);
    static QString _default_display_name(const Path& path);
    static Path _available_path(const Path& path);

    Path _path;
    std::optional<SecretBuffer> _password;
    std::optional<Connection> _connection;
    QString _display_name_cache;
    std::optional<QString> _last_backup_cache;
    int _legacy_notes_left = 0;
    int _legacy_statuses_cleared = 0;
};

template <typename Block>
std::invoke_result_t<Block&, Connection&> Database::connect(Block&& block) {
    Connection& connection = _session_connection();
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Block&, Connection&>>) {
            block(connection);
            connection.commit();
        } else {
            auto result = block(connection);
            connection.commit();
            return result;
        }
    } catch (...) {
        // A failing rollback replaces the block's error with its own.
        connection.rollback();
        throw;
    }
}

}  // namespace lorvan
