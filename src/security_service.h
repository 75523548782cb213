#pragma once
// The gate between the user's password and the store: the password rules, the refusal of data
// access while locked, the translation of a wrong key into the user's sentence, and the reading
// side of the older per-value encryption format (its password configuration and its values),
// which the store needs to convert such a file.
//
// The service never holds the password; the store does while it is unlocked. The primitives of
// the older format live in legacy_crypto.

#include "errors.h"
#include "secret_buffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <filesystem>
#include <optional>

namespace lorvan {

class Database;

// Password-security errors; what() is the complete sentence shown to the user. A rejected new
// password is an InvalidArgument, not one of these.
LORVAN_ERROR_ROOT(SecurityError);
LORVAN_ERROR_KIND(PasswordAlreadyConfiguredError, SecurityError);
LORVAN_ERROR_KIND(PasswordNotConfiguredError, SecurityError);
LORVAN_ERROR_KIND(InvalidPasswordError, SecurityError);
LORVAN_ERROR_KIND(SecurityLockedError, SecurityError);

// Least number of characters (Unicode code points, not bytes) of a new password; the password
// dialogs test against the same constant.
inline constexpr int MIN_PASSWORD_LENGTH = 8;

// The app_metadata keys of an older-format file's password configuration.
inline constexpr QStringView SALT_KEY = u"security_password_salt";
inline constexpr QStringView VERIFIER_KEY = u"security_password_verifier";
inline constexpr QStringView ITERATIONS_KEY = u"security_kdf_iterations";

class SecurityService {
public:
    explicit SecurityService(Database& database);
    SecurityService(const SecurityService&) = delete;
    SecurityService& operator=(const SecurityService&) = delete;

    // Read from the store at every call; the service caches nothing.
    bool is_configured() const;
    bool is_unlocked() const;

    // First password: PasswordAlreadyConfiguredError, the password rules, then the store's
    // creation errors unchanged. Returns the copy of a file that lay at the database's path
    // without counting as a database and was replaced, or none.
    std::optional<std::filesystem::path> set_password(const QString& password);
    // Opens the store; an older-format file is verified and converted first. A wrong key of a
    // current-format file becomes InvalidPasswordError; any other database failure of the store
    // (here, in change_password and in restore_backup) a SecurityError with its own text.
    void unlock(const QString& password);
    void lock();
    void change_password(const QString& current_password, const QString& new_password);
    // Replaces the active database by `source` opened with its own password; returns the safety
    // copy of the replaced database, or none when there was none to copy.
    std::optional<std::filesystem::path> restore_backup(const std::filesystem::path& source,
                                                        const QString& source_password);
    // Returns when data may be read or written, else raises SecurityLockedError.
    void require_unlocked() const;

    // The safety copy made when the last unlock converted an older-format file, or none.
    const std::optional<std::filesystem::path>& last_migration_backup() const noexcept {
        return last_migration_backup_;
    }
    // How many notes and events of that conversion the new file refused; they remain only in the
    // safety copy. 0 when the last unlock converted nothing.
    int last_migration_notes_left() const noexcept { return last_migration_notes_left_; }
    // How many notes and events of that conversion had their unknown status cleared.
    int last_migration_statuses_cleared() const noexcept { return last_migration_statuses_cleared_; }
    // The same two counts for the last restore of an older-format backup; the refused notes and
    // the original statuses remain in that backup. 0 after a restore of a current-format backup.
    int last_restore_notes_left() const noexcept { return last_restore_notes_left_; }
    int last_restore_statuses_cleared() const noexcept { return last_restore_statuses_cleared_; }

    static void _validate_new_password(const QString& password);

    // Reading side of the older format. The key material is 64 bytes: the value key (0..31) and
    // the verifier key (32..63).
    static SecretBuffer _verified_legacy_key_material(const QString& password,
                                                      const std::filesystem::path& database_path);
    static QString _decrypt_legacy_value(const QString& value, QByteArrayView key);
    static QByteArray _password_verifier(QByteArrayView key_material);
    static SecretBuffer _derive_key_material(const QString& password, QByteArrayView salt,
                                             long long iterations);
    static QByteArray _decode(const QString& value);

    Database& database;

private:
    std::optional<std::filesystem::path> last_migration_backup_;
    int last_migration_notes_left_ = 0;
    int last_migration_statuses_cleared_ = 0;
    int last_restore_notes_left_ = 0;
    int last_restore_statuses_cleared_ = 0;
};

}  // namespace lorvan
