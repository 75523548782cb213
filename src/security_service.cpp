/*
 * Checks and translates passwords between the user and the store, and reads the older per-value
 * encryption format so the store can convert it. Unlock and restore branch on the file's format. A
 * current file goes straight to the store, with wrong-key errors rewritten into the user's
 * sentence. An older file first has its key material derived from the stored salt and iteration
 * count and checked against the stored verifier; the store then converts it with a decrypting
 * function built from the value-key part, and the conversion counts are copied out of the store
 * for the getters.
 */
#include "security_service.h"

#include "file_ops.h"
#include "legacy_crypto.h"
#include "sql_connection.h"
#include "sqlite_helper.h"
#include "text_rules.h"

#include <openssl/crypto.h>

#include <array>
#include <climits>
#include <map>
#include <memory>
#include <set>

namespace lorvan {

namespace fs = std::filesystem;
namespace lc = legacy_crypto;

namespace {

// Reads a stored iteration count: decimal digits with an optional sign and white space around
// them. Anything else is an InvalidArgument, which the caller reports as an invalid configuration.
long long read_iteration_count(const Value& stored) {
    // An integer column value is taken as stored, sign included; only texts go through the parsing
    // below.
    if (stored.is_integer()) {
        return stored.to_int();
    }
    if (!stored.is_text()) {
        throw InvalidArgument("The iteration count is not text.");
    }
    // Example: ' -12 ' strips to '-12', sets negative, reads magnitude 12 and returns -12; '' or
    // '+' alone throws.
    const QString text = text_rules::strip(stored.to_text());
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    if (at == text.size()) {
        throw InvalidArgument("The iteration count is not a whole number.");
    }
    long long magnitude = 0;
    for (qsizetype i = at; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            throw InvalidArgument("The iteration count is not a whole number.");
        }
        // Anything beyond what the key derivation accepts is refused there; stop growing early.
        if (magnitude <= INT_MAX) {
            // Once magnitude passes INT_MAX it stops growing, so at most INT_MAX * 10 + 9 is
            // reached, far inside long long, however many digits follow.
            magnitude = magnitude * 10 + (c - u'0');
        }
    }
    return negative ? -magnitude : magnitude;
}

// Salt and verifier must be stored as text; an integer or NULL value is refused.
QString stored_text(const Value& stored, const char* what) {
    if (!stored.is_text()) {
        throw InvalidArgument(std::string("The stored ") + what + " is not text.");
    }
    return stored.to_text();
}

// The value-decrypting function handed to the store for one conversion, and the key buffers
// behind it. The function owns its own 32-byte copy of the value key, shared by every copy the
// store might make of the function; both buffers are wiped when the conversion ends, whichever
// way it ends, before the destructor hands them back.
class LegacyConversionKeys {
public:
    // value_key_ copies the first VALUE_KEY_SIZE bytes, so the function's key is a separate buffer
    // from key_material_.
    explicit LegacyConversionKeys(SecretBuffer key_material)
        : key_material_(std::move(key_material)),
          value_key_(std::make_shared<SecretBuffer>(key_material_.view().first(lc::VALUE_KEY_SIZE))) {}
    LegacyConversionKeys(const LegacyConversionKeys&) = delete;
    LegacyConversionKeys& operator=(const LegacyConversionKeys&) = delete;
    // Wiping through the shared pointer clears the key in place, so any copy of the function the
    // store still holds afterwards would see an empty key.
    ~LegacyConversionKeys() {
        value_key_->wipe();
        key_material_.wipe();
    }

    Database::DecryptValue decrypt_value() const {
        return [key = value_key_](const QString& value) {
            return SecurityService::_decrypt_legacy_value(value, key->view());
        };
    }

private:
    SecretBuffer key_material_;
    std::shared_ptr<SecretBuffer> value_key_;
};

// Called from the handler of a database error of one store call. Only a key that does not decrypt
// the file is a wrong password; any other failure (a full disk, an I/O error, a damaged file) keeps
// its own text, since telling the user that a right password is wrong may lead them to reset and
// lose everything.
[[noreturn]] void rethrow_as_security_error(const char* password_sentence) {
    // Rethrows the exception being handled, so this is only valid inside a catch block; an
    // exception of neither type passes through unchanged.
    try {
        throw;
    } catch (const WrongKeyError&) {
        // The original exception travels along as the cause.
        throw InvalidPasswordError(password_sentence, std::current_exception());
    } catch (const sqlcipher::DatabaseError& error) {
        throw SecurityError(error.message_utf8(), std::current_exception());
    }
}

}  // namespace

SecurityService::SecurityService(Database& database) : database(database) {}

bool SecurityService::is_configured() const { return database.is_configured(); }

bool SecurityService::is_unlocked() const { return database.is_unlocked(); }

std::optional<fs::path> SecurityService::set_password(const QString& password) {
    // Checked before the rules, so a configured store refuses even a valid password with this
    // error.
    if (is_configured()) {
        throw PasswordAlreadyConfiguredError("An encryption password has already been configured.");
    }
    _validate_new_password(password);
    return database.create_encrypted(password);
}

void SecurityService::_validate_new_password(const QString& password) {
    // Counts code points: seven characters outside the BMP are 14 UTF-16 units but only 7 code
    // points, and are refused.
    if (text_rules::code_point_length(password) < MIN_PASSWORD_LENGTH) {
        throw InvalidArgument(
            QStringLiteral("Password must contain at least %1 characters.").arg(MIN_PASSWORD_LENGTH));
    }
    if (password.contains(QChar(u'\0'))) {
        throw InvalidArgument("The password cannot contain a null character.");
    }
}

void SecurityService::unlock(const QString& password) {
    // Resetting first makes the getters describe this call only, and a failed conversion leaves
    // them empty.
    last_migration_backup_.reset();
    last_migration_notes_left_ = 0;
    last_migration_statuses_cleared_ = 0;
    if (database.is_legacy_plaintext()) {
        // Errors of the verification leave nothing to wipe; from the key's creation on, the keys
        // object wipes both buffers after the conversion, however it ends.
        const LegacyConversionKeys keys(_verified_legacy_key_material(password, database.path()));
        const fs::path safety_copy = database.migrate_legacy_active(password, keys.decrypt_value());
        last_migration_backup_ = safety_copy;
        last_migration_notes_left_ = database.legacy_notes_left();
        last_migration_statuses_cleared_ = database.legacy_statuses_cleared();
        return;
    }
    try {
        database.unlock(password);
    } catch (const sqlcipher::DatabaseError&) {
        rethrow_as_security_error("The password is incorrect.");
    }
}

void SecurityService::lock() { database.lock(); }

void SecurityService::change_password(const QString& current_password, const QString& new_password) {
    // Both checks come before any store access, so a rejected new password touches nothing.
    _validate_new_password(new_password);
    if (current_password == new_password) {
        throw InvalidArgument("The new password must be different from the current password.");
    }
    // An older file is first converted through unlock() with the current password, so the store
    // changes the password of a current-format file; this also resets the last-conversion getters.
    if (database.is_legacy_plaintext()) {
        unlock(current_password);
    }
    try {
        database.change_password(current_password, new_password);
    } catch (const sqlcipher::DatabaseError&) {
        rethrow_as_security_error("The current password is incorrect.");
    }
}

std::optional<fs::path> SecurityService::restore_backup(const fs::path& source,
                                                        const QString& source_password) {
    // Only the restore counts are reset; the last-migration getters keep their values.
    last_restore_notes_left_ = 0;
    last_restore_statuses_cleared_ = 0;
    // The path is expanded and resolved before the format test, so both branches work on the same
    // file.
    const fs::path path = file_ops::resolve(file_ops::expand_user(source));
    if (Database::is_legacy_database(path)) {
        const LegacyConversionKeys keys(_verified_legacy_key_material(source_password, path));
        // Errors of the older-format branch reach the caller untranslated.
        std::optional<fs::path> safety_backup =
            database.restore_legacy(path, source_password, keys.decrypt_value());
        last_restore_notes_left_ = database.legacy_notes_left();
        last_restore_statuses_cleared_ = database.legacy_statuses_cleared();
        return safety_backup;
    }
    try {
        return database.restore_encrypted(path, source_password);
    } catch (const sqlcipher::DatabaseError&) {
        rethrow_as_security_error("The backup password is incorrect or the backup is invalid.");
    }
}

void SecurityService::require_unlocked() const {
    if (!is_configured()) {
        throw SecurityLockedError("Set an encryption password before storing data.");
    }
    if (!is_unlocked()) {
        throw SecurityLockedError("Unlock the encryption password before accessing data.");
    }
}

// ---------------------------------------------------------------- older format

SecretBuffer SecurityService::_verified_legacy_key_material(const QString& password,
                                                            const fs::path& database_path) {
    std::map<QString, Value> configuration;
    try {
        Connection connection = Connection::open(database_path, ConnectionKind::Plain);
        try {
            const std::vector<Row> rows = connection.fetch_all(
                QStringLiteral("SELECT key, value FROM app_metadata WHERE key IN (?, ?, ?)"),
                {SALT_KEY.toString(), VERIFIER_KEY.toString(), ITERATIONS_KEY.toString()});
            for (const Row& row : rows) {
                configuration[row["key"].to_text()] = row["value"];
            }
        } catch (...) {
            // Close failures are swallowed so the original query error is the one rethrown.
            try {
                connection.close();
            } catch (...) {
            }
            throw;
        }
        connection.close();
    } catch (const plain_sqlite::Error&) {
        throw SecurityError("The legacy password configuration could not be read.", std::current_exception());
    }

    std::set<QString> found;
    for (const auto& entry : configuration) {
        found.insert(entry.first);
    }
    // The keys found must equal SECURITY_METADATA_KEYS exactly, else the file counts as having no
    // password configuration.
    if (found != SECURITY_METADATA_KEYS) {
        throw PasswordNotConfiguredError("The legacy database has no complete password configuration.");
    }

    SecretBuffer key_material;
    QByteArray expected_verifier;
    try {
        const QByteArray salt = _decode(stored_text(configuration[SALT_KEY.toString()], "salt"));
        expected_verifier = _decode(stored_text(configuration[VERIFIER_KEY.toString()], "verifier"));
        const long long iterations = read_iteration_count(configuration[ITERATIONS_KEY.toString()]);
        key_material = _derive_key_material(password, salt, iterations);
    } catch (const InvalidArgument&) {
        throw SecurityError("The legacy password configuration is invalid.", std::current_exception());
    }

    // The comparison takes the same time wherever the first differing byte lies; a verifier of
    // another length never matches.
    if (!lc::constant_time_equal(_password_verifier(key_material.view()), expected_verifier)) {
        throw InvalidPasswordError("The password is incorrect.");
    }
    return key_material;
}

SecretBuffer SecurityService::_derive_key_material(const QString& password, QByteArrayView salt,
                                                   long long iterations) {
    // The UTF-8 copy lives in a SecretBuffer, so it is wiped when the function leaves, whether it
    // returns or throws.
    const SecretBuffer utf8 = SecretBuffer::from_utf8(password);
    std::array<unsigned char, lc::KEY_MATERIAL_SIZE> derived{};
    try {
        lc::pbkdf2_hmac_sha256(utf8.view(), salt, iterations, derived.data(), derived.size());
    } catch (...) {
        // The stack array is cleansed on both paths, since it may hold derived key bytes.
        OPENSSL_cleanse(derived.data(), derived.size());
        throw;
    }
    SecretBuffer key_material(QByteArrayView(reinterpret_cast<const char*>(derived.data()), derived.size()));
    OPENSSL_cleanse(derived.data(), derived.size());
    return key_material;
}

QByteArray SecurityService::_password_verifier(QByteArrayView key_material) {
    // The size check guarantees that the slice below starts inside the buffer.
    if (static_cast<std::size_t>(key_material.size()) != lc::KEY_MATERIAL_SIZE) {
        throw InvalidArgument("The key material must be 64 bytes long.");
    }
    QByteArray message;
    message.append(lc::ASSOCIATED_DATA);
    message.append(lc::VERIFIER_LABEL);
    std::array<unsigned char, lc::DIGEST_SIZE> digest{};
    // Only the bytes from VALUE_KEY_SIZE on key the HMAC, so the verifier is computed without the
    // value key.
    lc::hmac_sha256(key_material.sliced(lc::VALUE_KEY_SIZE), message, digest.data());
    return QByteArray(reinterpret_cast<const char*>(digest.data()), digest.size());
}

QString SecurityService::_decrypt_legacy_value(const QString& value, QByteArrayView key) {
    // Empty values and values without the prefix are returned as they are.
    if (value.isEmpty() || !value.startsWith(lc::ENCRYPTED_VALUE_PREFIX)) {
        return value;
    }
    // The payload is the nonce, then the ciphertext, then the tag: the first NONCE_SIZE bytes and
    // the last TAG_SIZE bytes frame the ciphertext.
    const QByteArray payload = _decode(value.sliced(lc::ENCRYPTED_VALUE_PREFIX.size()));
    // It must hold more than the nonce; a payload of exactly NONCE_SIZE + TAG_SIZE bytes passes
    // both checks with an empty ciphertext.
    if (static_cast<std::size_t>(payload.size()) <= lc::NONCE_SIZE) {
        throw SecurityError("A legacy encrypted value is invalid.");
    }
    const QByteArrayView nonce = QByteArrayView(payload).first(lc::NONCE_SIZE);
    const QByteArrayView sealed = QByteArrayView(payload).sliced(lc::NONCE_SIZE);
    QByteArray plain;
    try {
        if (static_cast<std::size_t>(sealed.size()) < lc::TAG_SIZE) {
            // Thrown as an authentication failure so that a truncated value gets the same sentence
            // as a wrong key.
            throw lc::AuthenticationError("The value is shorter than its authentication tag.");
        }
        plain = lc::aes256_gcm_decrypt(key, nonce, sealed.chopped(lc::TAG_SIZE), sealed.last(lc::TAG_SIZE),
                                       lc::ASSOCIATED_DATA);
    } catch (const lc::AuthenticationError&) {
        throw SecurityError("A legacy value could not be decrypted with this password.",
                            std::current_exception());
    }
    std::optional<QString> text = file_ops::decode_utf8_strict(plain);
    // The decrypted bytes are wiped before the UTF-8 check can throw.
    wipe_bytes(plain);
    if (!text) {
        throw TextDecodingError("A legacy value decrypted to bytes that are not valid UTF-8 text.");
    }
    return *std::move(text);
}

QByteArray SecurityService::_decode(const QString& value) {
    try {
        // A decoding failure becomes InvalidArgument, which the verification above turns into a
        // configuration error; in value decryption it reaches the store as it is.
        return lc::base64url_decode(value);
    } catch (const lc::DecodeError&) {
        throw InvalidArgument("The encrypted value contains invalid encoded data.", std::current_exception());
    }
}

}  // namespace lorvan
