/*
 * Writes test files in the older plain format. PBKDF2-HMAC-SHA256 turns the password and salt into
 * 64 bytes: the first 32 key AES-256-GCM for each text value, and the last 32 key an HMAC verifier
 * that is stored in app_metadata with the salt and iteration count. Each value becomes the prefix
 * plus base64url of nonce, cipher text and tag. write_legacy_file drives the rest: it derives the
 * keys once, creates the tables, writes the metadata rows the LegacyFile flags select, encrypts
 * entry fields, inserts notes unchanged and commits once. Any OpenSSL failure becomes a
 * std::runtime_error through require.
 */
#include "legacy_fixture.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace lorvan::testing {

namespace {

// The format's fixed byte strings.
const QByteArray ASSOCIATED_DATA = QByteArrayLiteral("lorvan-v1");
const QByteArray VERIFIER_LABEL = QByteArrayLiteral("password-verifier1");
const QString PREFIX = QStringLiteral("lorvan:v1:");

// OpenSSL takes unsigned byte pointers, so Qt data is reinterpreted here rather than copied.
const unsigned char* bytes(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

// Turns each OpenSSL status check into a std::runtime_error carrying `what`, so fixture failures
// stop the test instead of producing a half-written file.
void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// The layout of the older program's files (versions 5 and 6; version 4 and below had no notes).
const char* const LEGACY_LAYOUT = R"SQL(
CREATE TABLE app_metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE lorvan (
    lv_ID INTEGER PRIMARY KEY AUTOINCREMENT, lv_mainCategory TEXT, lv_subCategory1 TEXT,
    lv_subCategory2 TEXT, lv_subCategory3 TEXT, lv_key TEXT, lv_value TEXT, lv_notes TEXT,
    lv_created DATETIME, lv_updated DATETIME, lv_status CHAR);
)SQL";

// Kept apart from LEGACY_LAYOUT so a file without the notes table can be written when notes_table
// is false.
const char* const LEGACY_NOTES_LAYOUT = R"SQL(
CREATE TABLE notes_events (
    ne_ID INTEGER PRIMARY KEY AUTOINCREMENT, ne_entryDate DATETIME, ne_mainCategory TEXT,
    ne_subCategory TEXT, ne_eventNote TEXT, ne_deadline DATE, ne_status TEXT);
)SQL";

// Leaves NULL, non-text and empty-text values as they are, and all values when `encrypt` is false;
// for example a NULL notes field stays NULL and "" stays "".
Value encrypted(const Value& plain, bool encrypt, QByteArrayView value_key) {
    if (!encrypt || !plain.is_text() || plain.to_text().isEmpty()) return plain;
    return encrypt_legacy_value(plain.to_text(), value_key);
}

}  // namespace

QByteArray legacy_key_material(const LegacyFormat& format) {
    const QByteArray password = format.password.toUtf8();
    // 64 bytes, because one derivation supplies both keys: bytes 0..31 for values, 32..63 for the
    // verifier.
    QByteArray out(64, Qt::Uninitialized);
    require(PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()), bytes(format.salt),
                              static_cast<int>(format.salt.size()), format.iterations, EVP_sha256(), 64,
                              reinterpret_cast<unsigned char*>(out.data())) == 1,
            "PBKDF2 failed");
    return out;
}

// Runs the full derivation and keeps only the value-key half.
QByteArray legacy_value_key(const LegacyFormat& format) { return legacy_key_material(format).first(32); }

QByteArray legacy_verifier(const QByteArray& key_material) {
    // The associated data and the label are joined with no separator.
    const QByteArray message = ASSOCIATED_DATA + VERIFIER_LABEL;
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    // Keys the HMAC with bytes 32..63, so `key_material` must hold at least 64 bytes; the returned
    // length is not used.
    require(HMAC(EVP_sha256(), key_material.constData() + 32, 32, bytes(message),
                 static_cast<std::size_t>(message.size()), reinterpret_cast<unsigned char*>(out.data()),
                 &length) != nullptr,
            "HMAC failed");
    return out;
}

QString base64url_encode(QByteArrayView data) {
    // Base64UrlEncoding without OmitTrailingEquals keeps the "=" padding.
    return QString::fromLatin1(QByteArray(data.data(), data.size()).toBase64(QByteArray::Base64UrlEncoding));
}

QString legacy_value_from_payload(QByteArrayView payload) { return PREFIX + base64url_encode(payload); }

QString encrypt_legacy_value(const QString& plain, QByteArrayView value_key, std::optional<QByteArray> nonce,
                             std::optional<QByteArray> associated_data) {
    return encrypt_legacy_bytes(plain.toUtf8(), value_key, std::move(nonce), std::move(associated_data));
}

QString encrypt_legacy_bytes(QByteArrayView text, QByteArrayView value_key, std::optional<QByteArray> nonce,
                             std::optional<QByteArray> associated_data) {
    // A given nonce is used unchanged; without one, 12 random bytes are generated.
    QByteArray iv = nonce.value_or(QByteArray(12, Qt::Uninitialized));
    if (!nonce)
        require(RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 12) == 1, "RAND_bytes failed");
    const QByteArray aad = associated_data.value_or(ASSOCIATED_DATA);
    // GCM produces as many output bytes as input, so the 16-byte tag fits right after the text; a
    // 5-byte text gives 21 bytes here and a 33-byte payload once the 12-byte nonce is prepended.
    QByteArray cipher(text.size() + 16, Qt::Uninitialized);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    int final_length = 0;
    // The chain stops at the first failing step; the first update passes a null output buffer,
    // which feeds only the associated data into the tag.
    const bool ok =
        EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, bytes(value_key), bytes(iv)) == 1 &&
        EVP_EncryptUpdate(context, nullptr, &length, bytes(aad), static_cast<int>(aad.size())) == 1 &&
        EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(cipher.data()), &length, bytes(text),
                          static_cast<int>(text.size())) == 1 &&
        EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(cipher.data()) + length,
                            &final_length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, cipher.data() + text.size()) == 1;
    // Freed before require so a failed step does not leak the context.
    EVP_CIPHER_CTX_free(context);
    require(ok, "AES-GCM encryption failed");
    return legacy_value_from_payload(iv + cipher);
}

void write_legacy_file(const std::filesystem::path& path, const LegacyFile& file) {
    const QByteArray key_material = legacy_key_material(file.format);
    // Both keys come from the same material, so the stored verifier and the encrypted values match
    // one password.
    const QByteArray value_key = key_material.first(32);

    Connection connection = Connection::open(path, ConnectionKind::Plain);
    connection.executescript(QString::fromUtf8(LEGACY_LAYOUT));
    if (file.notes_table) connection.executescript(QString::fromUtf8(LEGACY_NOTES_LAYOUT));

    const QString upsert = QStringLiteral("INSERT OR REPLACE INTO app_metadata (key, value) VALUES (?, ?)");
    // schema_version is always written; the other metadata rows only when asked for.
    connection.execute(upsert, {QStringLiteral("schema_version"), file.schema_version});
    if (file.database_name)
        connection.execute(upsert, {QStringLiteral("database_name"), *file.database_name});
    if (file.last_backup_at)
        connection.execute(upsert, {QStringLiteral("last_backup_at"), *file.last_backup_at});
    // salt_text, when set, replaces the computed encoding, which lets a test store malformed salt
    // text.
    if (file.write_salt) {
        connection.execute(upsert, {QStringLiteral("security_password_salt"),
                                    file.salt_text.value_or(base64url_encode(file.format.salt))});
    }
    if (file.write_verifier) {
        // The verifier is computed from the same key material as the values unless verifier_text
        // overrides it.
        connection.execute(upsert,
                           {QStringLiteral("security_password_verifier"),
                            file.verifier_text.value_or(base64url_encode(legacy_verifier(key_material)))});
    }
    if (file.write_iterations) {
        connection.execute(upsert, {QStringLiteral("security_kdf_iterations"),
                                    file.iterations_text.value_or(QString::number(file.format.iterations))});
    }

    std::vector<Params> entries;
    entries.reserve(file.entries.size());
    // Parameters follow LEGACY_LAYOUT's column order, because the insert below names no columns.
    for (const LegacyEntry& e : file.entries) {
        entries.push_back({e.id, e.main_category, e.subcategory1, e.subcategory2, e.subcategory3,
                           encrypted(e.key, e.encrypt, value_key), encrypted(e.value, e.encrypt, value_key),
                           encrypted(e.notes, e.encrypt, value_key), e.created, e.updated, e.status});
    }
    connection.executemany(QStringLiteral("INSERT INTO lorvan VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                           entries);

    // Notes go in exactly as given, with no encryption.
    std::vector<Params> notes;
    for (const LegacyNote& n : file.notes) {
        notes.push_back(
            {n.id, n.entry_date, n.main_category, n.subcategory, n.event_note, n.deadline, n.status});
    }
    // Skipped when there are no notes, so a file without the notes table still gets written.
    if (!notes.empty()) {
        connection.executemany(QStringLiteral("INSERT INTO notes_events VALUES (?, ?, ?, ?, ?, ?, ?)"),
                               notes);
    }
    // Commits everything written above in one step before closing.
    connection.commit();
    connection.close();
}

}  // namespace lorvan::testing
