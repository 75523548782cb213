#include "store_fixtures.h"

#include "schema.h"

#include <QFile>
#include <sqlite3.h>

#include <stdexcept>

namespace lorvan::testing {

Connection open_keyed(const std::filesystem::path& path, const QString& password) {
    Connection connection = Connection::open(path, ConnectionKind::Encrypted);
    // Set before keying so SQLCipher logs nothing for the rest of this connection.
    connection.execute(QStringLiteral("PRAGMA cipher_log_level = NONE"));
    // The UTF-8 bytes go over with an explicit length, so no quoting is needed and every character
    // reaches the key unchanged.
    const QByteArray key = password.toUtf8();
    if (sqlite3_key_v2(connection.handle(), "main", key.constData(), static_cast<int>(key.size())) !=
        SQLITE_OK) {
        throw std::runtime_error("sqlite3_key_v2 failed");
    }
    return connection;
}

Connection open_keyed_by_pragma(const std::filesystem::path& path, const QString& password) {
    Connection connection = Connection::open(path, ConnectionKind::Encrypted);
    connection.execute(QStringLiteral("PRAGMA cipher_log_level = NONE"));
    // Doubling each single quote keeps the password one SQL string literal; it's becomes 'it''s'.
    QString quoted = password;
    quoted.replace(QStringLiteral("'"), QStringLiteral("''"));
    connection.execute(QStringLiteral("PRAGMA key = '") + quoted + QStringLiteral("'"));
    return connection;
}

void make_encrypted_file(const std::filesystem::path& path, const QString& password, const QString& script) {
    Connection connection = open_keyed(path, password);
    connection.executescript(script);
    connection.commit();
    connection.close();
}

void make_plain_file(const std::filesystem::path& path, const QString& script) {
    Connection connection = Connection::open(path, ConnectionKind::Plain);
    connection.executescript(script);
    connection.commit();
    connection.close();
}

namespace {
// Shared texts, so the v4 and v5 layouts differ only in the notes table and the version row.
const char* const APP_METADATA = "CREATE TABLE app_metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n";
const char* const LORVAN_TABLE =
    "CREATE TABLE lorvan (lv_ID INTEGER PRIMARY KEY AUTOINCREMENT, lv_mainCategory TEXT,\n"
    "  lv_subCategory1 TEXT, lv_subCategory2 TEXT, lv_subCategory3 TEXT, lv_key TEXT,\n"
    "  lv_value TEXT, lv_notes TEXT, lv_created DATETIME, lv_updated DATETIME, lv_status CHAR);\n";
// The triggers reject rows whose required fields are NULL, empty or only whitespace, on both
// insert and update.
const char* const LORVAN_TRIGGERS =
    "CREATE TRIGGER lorvan_required_fields_insert BEFORE INSERT ON lorvan FOR EACH ROW\n"
    "WHEN TRIM(COALESCE(NEW.lv_mainCategory, '')) = '' OR TRIM(COALESCE(NEW.lv_subCategory1, '')) = ''\n"
    "  OR TRIM(COALESCE(NEW.lv_key, '')) = '' OR TRIM(COALESCE(NEW.lv_value, '')) = ''\n"
    "BEGIN SELECT RAISE(ABORT, 'Entity, Main Category, Key, and Value are required.'); END;\n"
    "CREATE TRIGGER lorvan_required_fields_update BEFORE UPDATE ON lorvan FOR EACH ROW\n"
    "WHEN TRIM(COALESCE(NEW.lv_mainCategory, '')) = '' OR TRIM(COALESCE(NEW.lv_subCategory1, '')) = ''\n"
    "  OR TRIM(COALESCE(NEW.lv_key, '')) = '' OR TRIM(COALESCE(NEW.lv_value, '')) = ''\n"
    "BEGIN SELECT RAISE(ABORT, 'Entity, Main Category, Key, and Value are required.'); END;\n";
}  // namespace

QString schema_v4_script() {
    return QString::fromUtf8(APP_METADATA) + QString::fromUtf8(LORVAN_TABLE) +
           QString::fromUtf8(LORVAN_TRIGGERS) +
           QStringLiteral("INSERT INTO app_metadata VALUES ('schema_version', '4');\n");
}

// %1 takes the version number, so schema_v5_script(6) stores '6'.
QString schema_v5_script(int version) {
    return QString::fromUtf8(APP_METADATA) + QString::fromUtf8(LORVAN_TABLE) +
           QString::fromUtf8(LORVAN_TRIGGERS) +
           QStringLiteral(
               "CREATE TABLE notes_events (ne_ID INTEGER PRIMARY KEY AUTOINCREMENT,\n"
               "  ne_entryDate DATETIME DEFAULT CURRENT_TIMESTAMP, ne_mainCategory TEXT,\n"
               "  ne_subCategory TEXT, ne_eventNote TEXT, ne_deadline DATE, ne_status TEXT);\n"
               "CREATE TRIGGER notes_events_required_fields_insert BEFORE INSERT ON notes_events\n"
               "FOR EACH ROW WHEN TRIM(COALESCE(NEW.ne_mainCategory, '')) = ''\n"
               "  OR TRIM(COALESCE(NEW.ne_eventNote, '')) = ''\n"
               "BEGIN SELECT RAISE(ABORT, 'Main Category and Event / Note are required.'); END;\n"
               "CREATE TRIGGER notes_events_required_fields_update BEFORE UPDATE ON notes_events\n"
               "FOR EACH ROW WHEN TRIM(COALESCE(NEW.ne_mainCategory, '')) = ''\n"
               "  OR TRIM(COALESCE(NEW.ne_eventNote, '')) = ''\n"
               "BEGIN SELECT RAISE(ABORT, 'Main Category and Event / Note are required.'); END;\n"
               "INSERT INTO app_metadata VALUES ('schema_version', '%1');\n")
               .arg(version);
}

// IDs come from AUTOINCREMENT; the second row leaves lv_notes NULL, and both rows fill every field
// the triggers require.
QString sample_entries_script() {
    return QStringLiteral(
        "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value, lv_notes)\n"
        "VALUES ('Bank', 'Checking', 'IBAN', 'DE00 1234', 'main account');\n"
        "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value)\n"
        "VALUES ('Home', 'Wi-Fi', 'SSID', 'house');\n");
}

// Explicit IDs 3 and 7 leave gaps in the ID sequence; subcategory and deadline stay NULL.
QString sample_notes_script() {
    return QStringLiteral(
        "INSERT INTO notes_events (ne_ID, ne_entryDate, ne_mainCategory, ne_eventNote, ne_status)\n"
        "VALUES (3, '2024-01-02 10:00:00', 'Work', 'Call Anna', NULL);\n"
        "INSERT INTO notes_events (ne_ID, ne_entryDate, ne_mainCategory, ne_eventNote, ne_status)\n"
        "VALUES (7, '2024-02-03 11:00:00', 'Home', 'Fix tap', 'Complete');\n");
}

// The loop clamps `how_many` to 0..3 and keeps the order salt, verifier, iterations: 2 writes salt
// and verifier, 0 or less returns an empty script, 5 writes all three.
QString legacy_security_rows_script(int how_many) {
    const char* const rows[] = {
        "INSERT INTO app_metadata VALUES ('security_password_salt', 'c2FsdA');\n",
        "INSERT INTO app_metadata VALUES ('security_password_verifier', 'dmVyaWZpZXI');\n",
        "INSERT INTO app_metadata VALUES ('security_kdf_iterations', '1000');\n",
    };
    QString script;
    for (int i = 0; i < how_many && i < 3; ++i) {
        script += QString::fromUtf8(rows[i]);
    }
    return script;
}

// Pages are 1-based, so page 1 starts at offset 0 and page must be at least 1.
void damage_page(const std::filesystem::path& path, int page, int count) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadWrite)) {
        throw std::runtime_error("cannot open file to damage");
    }
    const qint64 offset = static_cast<qint64>(page - 1) * 4096;
    // Requires the whole run to lie inside the file: page 2 with count 64 needs at least 4160
    // bytes.
    if (file.size() < offset + count) {
        throw std::runtime_error("file too short to damage that page");
    }
    file.seek(offset);
    QByteArray pattern(count, '\0');
    // XOR with the index makes the bytes vary along the run.
    for (int i = 0; i < count; ++i) {
        pattern[i] = static_cast<char>(0xA5 ^ i);
    }
    file.write(pattern);
    file.close();
}

// Returns an empty array when the file can't be opened, the same as for an empty file.
QByteArray file_bytes(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

void leave_stray_log(const std::filesystem::path& path, const QString& password) {
    const std::filesystem::path log_path(path.string() + "-wal");
    Connection connection = open_keyed(path, password);
    // WAL mode sends the commit below to the -wal file instead of the main file.
    connection.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
    connection.executescript(SCHEMA + sample_entries_script());
    connection.commit();
    // Read while the connection is open: closing it moves the log into the file.
    const QByteArray log = file_bytes(log_path);
    connection.close();
    // With no log captured there is nothing to leave behind, so the fixture stops here.
    if (log.isEmpty()) {
        throw std::runtime_error("the earlier file left no log");
    }
    // Removing the main file and its shared-memory file leaves only the log to be recreated below.
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-shm");
    QFile file(QString::fromStdString(log_path.string()));
    // WriteOnly creates the log file afresh, and a short write counts as failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(log) != log.size()) {
        throw std::runtime_error("cannot write the stray log");
    }
}

}  // namespace lorvan::testing
