#pragma once
// Writes database files of the older format: plain SQLite files whose lv_key, lv_value and
// lv_notes hold values encrypted one by one, with the password configuration in app_metadata.
// The program only reads this format, so the writing side lives here, built from the format's
// definition with OpenSSL directly rather than from the program's reading code.

#include "sql_connection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <filesystem>
#include <optional>
#include <vector>

namespace lorvan::testing {

// How the older program derived its keys.
struct LegacyFormat {
    QString password = QStringLiteral("legacy password");
    QByteArray salt = QByteArrayLiteral("fixture salt 16b");
    int iterations = 1000;
};

// The 64 bytes of PBKDF2-HMAC-SHA256 output: value key (0..31), verifier key (32..63).
QByteArray legacy_key_material(const LegacyFormat& format);
QByteArray legacy_value_key(const LegacyFormat& format);
// HMAC-SHA256 under the verifier key over the associated data and the verifier label.
QByteArray legacy_verifier(const QByteArray& key_material);

// Base64url with "=" padding (RFC 4648, section 5).
QString base64url_encode(QByteArrayView bytes);

// "lorvan:v1:" + base64url(nonce | AES-256-GCM cipher text | tag). The nonce is random unless
// given; the associated data is the format's unless given.
QString encrypt_legacy_value(const QString& plain, QByteArrayView value_key,
                             std::optional<QByteArray> nonce = std::nullopt,
                             std::optional<QByteArray> associated_data = std::nullopt);
// The same for plain bytes that need not be UTF-8.
QString encrypt_legacy_bytes(QByteArrayView plain, QByteArrayView value_key,
                             std::optional<QByteArray> nonce = std::nullopt,
                             std::optional<QByteArray> associated_data = std::nullopt);
// The prefix followed by arbitrary payload bytes, for malformed values.
QString legacy_value_from_payload(QByteArrayView payload);

// One key/value entry. key, value and notes are plain texts, encrypted on writing when `encrypt`
// is set (NULL and empty values are written as they are).
struct LegacyEntry {
    Value id{};  // NULL: the next free ID
    QString main_category = QStringLiteral("Bank");
    QString subcategory1 = QStringLiteral("Main");
    Value subcategory2{};
    Value subcategory3{};
    Value key = QStringLiteral("user");
    Value value = QStringLiteral("secret");
    Value notes{};
    Value created = QStringLiteral("2024-01-02 03:04:05");
    Value updated = QStringLiteral("2024-01-02 03:04:05");
    Value status{};
    bool encrypt = true;
};

// One note or event, written as given (the older layout has no status check).
struct LegacyNote {
    Value id{};
    Value entry_date = QStringLiteral("2024-05-06 07:08:09");
    Value main_category = QStringLiteral("Home");
    Value subcategory{};
    Value event_note = QStringLiteral("Call the plumber");
    Value deadline{};
    Value status = QStringLiteral("Not Complete");
};

struct LegacyFile {
    LegacyFormat format;
    QString schema_version = QStringLiteral("6");
    std::optional<QString> database_name;
    std::optional<QString> last_backup_at;
    // Which of the three password-configuration rows to write (salt, verifier, iterations).
    bool write_salt = true;
    bool write_verifier = true;
    bool write_iterations = true;
    // Stored texts in place of the computed ones.
    std::optional<QString> salt_text;
    std::optional<QString> verifier_text;
    std::optional<QString> iterations_text;
    bool notes_table = true;
    std::vector<LegacyEntry> entries;
    std::vector<LegacyNote> notes;
};

// Creates `path` as an older-format file. All entries are written in one transaction.
void write_legacy_file(const std::filesystem::path& path, const LegacyFile& file);

}  // namespace lorvan::testing
