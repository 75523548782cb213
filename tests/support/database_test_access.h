/*
 * Static one-line forwarders let tests read and overwrite a Database's private fields and call its
 * private steps, both member and static, with the same arguments in the same order. The struct
 * holds no state: every call acts on the Database or Connection passed in, so those must outlive
 * any reference a forwarder returns. The setters change a cached field or the path directly
 * without touching the file, so a test can set up cache contents that differ from what is stored.
 */
#pragma once
// Reaches the store's internal steps from tests. Database names this struct
// as a friend; add forwarders here when a test needs another internal step.

#include "sqlite_helper.h"
#include "sqlite_helper_internal.h"

namespace lorvan {

struct DatabaseTestAccess {
    using Path = Database::Path;

    // The reference points into `db`, so each read sees the field as it is at that moment; an
    // empty optional means no password is stored.
    static const std::optional<SecretBuffer>& password(const Database& db) { return db._password; }
    // Reports only whether the optional holds a connection, not whether that connection still
    // works.
    static bool has_connection(const Database& db) { return db._connection.has_value(); }
    static const QString& display_name_cache(const Database& db) { return db._display_name_cache; }
    static void set_display_name_cache(Database& db, const QString& name) { db._display_name_cache = name; }
    static const std::optional<QString>& last_backup_cache(const Database& db) {
        return db._last_backup_cache;
    }
    // Takes the value by copy and moves it in, so passing std::nullopt empties the cache.
    static void set_last_backup_cache(Database& db, std::optional<QString> value) {
        db._last_backup_cache = std::move(value);
    }
    // Drops the session connection while keeping the password, as a lock
    // whose close failed leaves the store.
    static void drop_connection(Database& db) { db._connection.reset(); }
    // Replaces only the stored path field; this call does nothing else to the object.
    static void set_path(Database& db, Path path) { db._path = std::move(path); }

    // `create` defaults to false, matching the forwarded private call's use for opening an
    // existing file.
    static Connection open_encrypted(const Path& path, const QString& password, bool create = false) {
        return Database::_open_encrypted(path, password, create);
    }
    static Connection open_legacy(const Path& path) { return Database::_open_legacy(path); }
    static SecretBuffer password_key(const QString& password) { return Database::_password_key(password); }
    static QString current_password(const Database& db) { return db._current_password(); }
    // Returns the connection owned by `db` by reference, so it is valid only while `db` keeps that
    // connection.
    static Connection& session_connection(Database& db) { return db._session_connection(); }
    static void configure_session_connection(Connection& c) { Database::_configure_session_connection(c); }
    static Path temporary_path(const Database& db, const QString& purpose) {
        return db._temporary_path(purpose);
    }
    // The caller picks the connection the caches are read from, which need not be the session one.
    static void refresh_caches(Database& db, Connection& c) { db._refresh_caches(c); }
    static void load_legacy_caches(Database& db) { db._load_legacy_caches(); }
    static void validate_connection(Connection& c) { Database::_validate_connection(c); }
    static void upgrade_schema(Connection& c) { Database::_upgrade_schema(c); }
    static void validate_legacy_connection(Connection& c) { Database::_validate_legacy_connection(c); }
    static void validate_schema(Connection& c, ConnectionKind error_type) {
        Database::_validate_schema(c, error_type);
    }
    static void ensure_database_name(Database& db, Connection& c) { db._ensure_database_name(c); }
    static void write_database_name(Connection& c, const QString& name) {
        Database::_write_database_name(c, name);
    }
    static QString default_display_name(const Path& path) { return Database::_default_display_name(path); }
    static Path available_path(const Path& path) { return Database::_available_path(path); }
    // Forwards to a store_detail helper rather than to Database, so it needs no store object, only
    // a path.
    static void remove_sidecar_files(const Path& path) { store_detail::remove_sidecars(path); }
    static void checkpoint_active_database(Database& db) { db._checkpoint_active_database(); }

    // Steps of the identity, backup and conversion groups.
    static QString validate_display_name(const QString& name) {
        return Database::_validate_display_name(name);
    }
    static std::optional<Path> create_pre_restore_backup(Database& db, const QDateTime& now) {
        return db._create_pre_restore_backup(now);
    }
    static Path validate_restore_source(Database& db, const Path& source) {
        return db._validate_restore_source(source);
    }
    static void replace_active_file(Database& db, const Path& replacement) {
        db._replace_active_file(replacement);
    }
    // Conversion reads from `source`, writes to `destination` and passes each legacy value through
    // `decrypt_value`, so a test can supply its own decryption.
    static void build_encrypted_from_legacy(Database& db, Connection& source, const Path& destination,
                                            const QString& password,
                                            const Database::DecryptValue& decrypt_value) {
        db._build_encrypted_from_legacy(source, destination, password, decrypt_value);
    }
};

}  // namespace lorvan
