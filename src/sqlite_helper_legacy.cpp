// Conversion of older-format files (plain SQLite with values encrypted one by one) into the
// current encrypted format. The store never decrypts: the security service verifies the password
// and hands in a function that turns one stored value into its plain text.

#include "file_ops.h"
#include "sqlite_helper.h"
#include "sqlite_helper_internal.h"

#include <array>

namespace lorvan {

using namespace store_detail;

namespace fs = std::filesystem;

namespace {

const QString UPSERT_METADATA = QStringLiteral(
    "INSERT INTO app_metadata (key, value) VALUES (?, ?)\n"
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value");

const QString INSERT_ENTRY = QStringLiteral(
    "INSERT INTO lorvan (lv_ID, lv_mainCategory, lv_subCategory1, lv_subCategory2, lv_subCategory3,\n"
    "                    lv_key, lv_value, lv_notes, lv_created, lv_updated, lv_status)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// A missing entry date takes the column's default, as an insert without it would.
const QString INSERT_NOTE = QStringLiteral(
    "INSERT INTO notes_events (ne_ID, ne_entryDate, ne_mainCategory, ne_subCategory,\n"
    "                          ne_eventNote, ne_deadline, ne_status)\n"
    "VALUES (?, COALESCE(?, CURRENT_TIMESTAMP), ?, ?, ?, ?, ?)");

const std::array<QLatin1StringView, 7> NOTE_COLUMNS = {
    QLatin1StringView("ne_ID"),           QLatin1StringView("ne_entryDate"),
    QLatin1StringView("ne_mainCategory"), QLatin1StringView("ne_subCategory"),
    QLatin1StringView("ne_eventNote"),    QLatin1StringView("ne_deadline"),
    QLatin1StringView("ne_status"),
};

const QStringList NOTE_STATUSES = {QString(), QStringLiteral("Not Complete"), QStringLiteral("In Progress"),
                                   QStringLiteral("Complete"), QStringLiteral("Cancelled")};

QString quoted_identifier(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// The older file's notes, with NULL for any of the seven columns its table lacks (older layouts
// differ); none when it has no notes table at all.
std::optional<std::vector<Row>> read_legacy_notes(Connection& source) {
    const std::optional<Row> table = source.fetch_one(
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'notes_events'"));
    if (!table) {
        return std::nullopt;
    }
    QStringList present;
    for (const Row& column : source.fetch_all(QStringLiteral("PRAGMA table_info(notes_events)"))) {
        present.append(column[1].to_text());
    }
    QStringList select;
    for (const QLatin1StringView column : NOTE_COLUMNS) {
        const QString name(column);
        select.append(present.contains(name) ? quoted_identifier(name) : QStringLiteral("NULL AS ") + name);
    }
    const QString order =
        present.contains(QStringLiteral("ne_ID")) ? QStringLiteral("ne_ID") : QStringLiteral("rowid");
    return source.fetch_all(
        QStringLiteral("SELECT %1 FROM notes_events ORDER BY %2").arg(select.join(", "), order));
}

}  // namespace

Database::Path Database::migrate_legacy_active(const QString& password, const DecryptValue& decrypt_value,
                                               const QDateTime& now) {
    if (!is_legacy_plaintext()) {
        throw InvalidArgument("The active database is not a legacy database.");
    }
    const Path safety_copy = _safety_copy_path(QStringLiteral("_pre_sqlcipher_"), now);
    const Path temporary = _temporary_path(QStringLiteral("migration"));

    with_temporary_file(temporary, [&] {
        Connection legacy = _open_legacy(_path);
        try {
            _validate_legacy_connection(legacy, NotesRowCheck::No);
            // The safety copy is plain, like the file it preserves, and must be complete under its
            // name before anything of the original is replaced; it gets that name only once it
            // has passed its check.
            build_then_rename(safety_copy, [&](const Path& unfinished) {
                Connection copy = Connection::open(unfinished, ConnectionKind::Plain);
                try {
                    legacy.backup_to(copy);
                    const std::optional<Row> check = copy.fetch_one(QStringLiteral("PRAGMA integrity_check"));
                    if (!check || (*check)[0] != Value(QStringLiteral("ok"))) {
                        throw plain_sqlite::DatabaseError(
                            "The migration safety backup failed its integrity check.");
                    }
                } catch (...) {
                    close_quietly(copy);
                    throw;
                }
                copy.close();
            });
            _build_encrypted_from_legacy(legacy, temporary, password, decrypt_value);
        } catch (...) {
            close_quietly(legacy);
            throw;
        }
        legacy.close();
        _replace_active_file(temporary);
        unlock(password);
    });
    return safety_copy;
}

std::optional<Database::Path> Database::restore_legacy(const Path& source, const QString& source_password,
                                                       const DecryptValue& decrypt_value,
                                                       const QDateTime& now) {
    const Path backup_file = _validate_restore_source(source);
    const std::optional<Path> safety_backup = _create_pre_restore_backup(now);
    const Path temporary = _temporary_path(QStringLiteral("legacy_restore"));

    with_temporary_file(temporary, [&] {
        Connection legacy = _open_legacy(backup_file);
        try {
            _validate_legacy_connection(legacy, NotesRowCheck::No);
            _build_encrypted_from_legacy(legacy, temporary, source_password, decrypt_value);
        } catch (...) {
            close_quietly(legacy);
            throw;
        }
        legacy.close();
        _replace_active_file(temporary);
        unlock(source_password);
    });
    return safety_backup;
}

void Database::_build_encrypted_from_legacy(Connection& source, const Path& destination,
                                            const QString& password, const DecryptValue& decrypt_value) {
    _legacy_notes_left = 0;
    _legacy_statuses_cleared = 0;
    Connection target = _open_encrypted(destination, password, /*create=*/true);
    try {
        target.executescript(SCHEMA);

        for (const Row& row : source.fetch_all(QStringLiteral("SELECT key, value FROM app_metadata"))) {
            const QString key = row["key"].to_text();
            if (key == QStringLiteral("schema_version") || SECURITY_METADATA_KEYS.count(key) > 0) {
                continue;
            }
            target.execute(UPSERT_METADATA, {row["key"], row["value"]});
        }

        const std::vector<Row> entries =
            source.fetch_all(QStringLiteral("SELECT * FROM lorvan ORDER BY lv_ID"));
        for (const Row& row : entries) {
            // Called in this order for every row: key, value, notes.
            QString key = decrypt_value(row["lv_key"].to_text());
            QString value = decrypt_value(row["lv_value"].to_text());
            QString notes = decrypt_value(row["lv_notes"].to_text());
            target.execute(INSERT_ENTRY,
                           {row["lv_ID"], row["lv_mainCategory"], row["lv_subCategory1"],
                            row["lv_subCategory2"], row["lv_subCategory3"], std::move(key), std::move(value),
                            std::move(notes), row["lv_created"], row["lv_updated"], row["lv_status"]});
        }

        // Notes and events travel with their IDs. A status the new table would refuse becomes the
        // empty status; a note it still refuses (a blank text) stays only in the older file. Both
        // are counted so that the user can be told: one note must not keep every other record
        // out. A missing (NULL) status is no status at all, as the empty one is, and loses
        // nothing, so it is not counted.
        if (const std::optional<std::vector<Row>> notes = read_legacy_notes(source)) {
            for (const Row& row : *notes) {
                const Value& stored_status = row["ne_status"];
                const bool known = stored_status.is_text() && NOTE_STATUSES.contains(stored_status.to_text());
                const Value status = known ? stored_status : Value(QString());
                try {
                    target.execute(INSERT_NOTE,
                                   {row["ne_ID"], row["ne_entryDate"], row["ne_mainCategory"],
                                    row["ne_subCategory"], row["ne_eventNote"], row["ne_deadline"], status});
                } catch (const sqlcipher::IntegrityError&) {
                    ++_legacy_notes_left;
                    continue;
                }
                if (!known && !stored_status.is_null()) {
                    ++_legacy_statuses_cleared;
                }
            }
        }

        _ensure_database_name(target);
        // Committed before it is checked: once a large conversion has spilled pages to the file,
        // the cipher integrity check of the uncommitted state reports those pages as damaged. The
        // file is still a hidden temporary one that the caller deletes if the check fails.
        target.commit();
        _validate_connection(target);
    } catch (...) {
        close_quietly(target);
        throw;
    }
    target.close();
}

}  // namespace lorvan
