// Backup, restore and reset of the active database. Every new database file is built under a
// hidden name beside its target, validated, and renamed over the target in one step, so a
// failure never leaves a half-written file under a name the user knows; the hidden file and its
// side files are removed whatever happens.

#include "file_ops.h"
#include "sqlite_helper.h"
#include "sqlite_helper_internal.h"
#include "text_rules.h"

namespace lorvan {

using namespace store_detail;

namespace fs = std::filesystem;

namespace {

const QString SELECT_METADATA_VALUE = QStringLiteral("SELECT value FROM app_metadata WHERE key = ?");

// "dir/" names the entry "dir", as the user typed it; only the root and "." or ".." name none.
fs::path without_trailing_separators(fs::path path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return fs::path(text);
}

QString local_time_stamp(const QDateTime& when) {
    QString text = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (when.timeSpec() != Qt::LocalTime) {
        const int offset = when.offsetFromUtc();
        const int minutes = (offset < 0 ? -offset : offset) / 60;
        text += QStringLiteral("%1%2:%3")
                    .arg(offset < 0 ? u'-' : u'+')
                    .arg(minutes / 60, 2, 10, QChar(u'0'))
                    .arg(minutes % 60, 2, 10, QChar(u'0'));
    }
    return text;
}

}  // namespace

Database::Path Database::backup(const Path& destination) {
    const SecretBuffer password = SecretBuffer::from_utf8(_current_password());

    const Path named = without_trailing_separators(file_ops::expand_user(destination));
    const Path file_name = named.filename();
    if (file_name.empty() || file_name == "." || file_name == "..") {
        throw InvalidArgument("The backup destination must name a file.");
    }
    const Path target = file_ops::resolve(
        file_ops::force_suffix(named, QStringLiteral(".db"), file_ops::SuffixRule::FirstCharOnly));
    // The path text alone misses another spelling of the same directory entry (a bind mount, a
    // case-insensitive file system, a link to the directory); renaming the backup over the live
    // file would pull it from under the open session.
    if (target == file_ops::resolve(_path) || file_ops::same_file(target, _path)) {
        throw InvalidArgument("The backup destination cannot replace the active database.");
    }

    file_ops::create_directories(target.parent_path());
    // Earlier backups that were killed on the way left their temporaries here; a copy of the whole
    // database each, they would otherwise pile up.
    file_ops::remove_hidden_temporaries(target.parent_path(), QStringLiteral("backup"));
    build_then_rename(target, [&](const Path& temporary) {
        Connection& session = _session_connection();
        Connection copy = _open_encrypted(temporary, password.to_qstring(), /*create=*/true);
        try {
            session.backup_to(copy);
            _validate_connection(copy);
            copy.commit();
        } catch (...) {
            close_quietly(copy);
            throw;
        }
        copy.close();
    });
    return target;
}

QString Database::record_successful_backup(std::optional<QDateTime> completed_at) {
    const QString stamp = local_time_stamp(completed_at.value_or(QDateTime::currentDateTime()));
    connect([&](Connection& connection) {
        connection.execute(QStringLiteral("INSERT INTO app_metadata (key, value) VALUES (?, ?)\n"
                                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                           {LAST_BACKUP_METADATA_KEY, stamp});
    });
    _last_backup_cache = stamp;
    return stamp;
}

std::optional<QString> Database::last_backup_at() {
    if (is_unlocked()) {
        try {
            const std::optional<Row> row = fetch_one(SELECT_METADATA_VALUE, {LAST_BACKUP_METADATA_KEY});
            if (row) {
                _last_backup_cache = text_rules::strip((*row)["value"].to_text());
            } else {
                _last_backup_cache.reset();
            }
        } catch (const sqlcipher::Error&) {
            // The value last known is still the best answer for the footer.
        }
    } else if (is_legacy_plaintext()) {
        _load_legacy_caches();
    }
    return _last_backup_cache;
}

Database::Path Database::_validate_restore_source(const Path& source) {
    const Path resolved = file_ops::resolve(file_ops::expand_user(source));
    if (!file_ops::is_regular_file(resolved)) {
        throw FileNotFoundError(QStringLiteral("The selected backup does not exist: ") +
                                file_ops::to_qstring(resolved));
    }
    if (resolved == file_ops::resolve(_path)) {
        throw InvalidArgument("The active database cannot be restored over itself.");
    }
    return resolved;
}

std::optional<Database::Path> Database::_create_pre_restore_backup(const QDateTime& now) {
    if (!is_configured()) {
        return _copy_unconfigured_file(QStringLiteral("_pre_restore_"), now);
    }
    if (!is_unlocked()) {
        throw DatabaseLockedError("Unlock the current database before restoring a backup.");
    }
    return backup(_safety_copy_path(QStringLiteral("_pre_restore_"), now));
}

Database::Path Database::_safety_copy_path(const QString& label, const QDateTime& now) const {
    const QString name = file_ops::stem(_path, file_ops::SuffixRule::FirstCharOnly) + label +
                         now.toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + QStringLiteral(".db");
    return _available_path(_path.parent_path() / file_ops::to_path(name));
}

std::optional<Database::Path> Database::_copy_unconfigured_file(const QString& label, const QDateTime& now) {
    // An older-format file that lacks part of its password configuration does not count as a
    // database, yet its rows may be readable. Whatever the file holds, it is kept before anything
    // takes its place; the copy is taken byte for byte because the store may not be able to read
    // it at all.
    if (!file_ops::is_regular_file(_path) || file_ops::file_size(_path) == 0) {
        return std::nullopt;
    }
    const Path copy = _safety_copy_path(label, now);
    build_then_rename(copy, [&](const Path& temporary) { file_ops::copy_to_new_file(_path, temporary); });
    return copy;
}

std::optional<Database::Path> Database::restore_encrypted(const Path& source, const QString& source_password,
                                                          const QDateTime& now) {
    const Path backup_file = _validate_restore_source(source);

    // Prove the backup and its password before anything is written.
    {
        Connection probe = _open_encrypted(backup_file, source_password);
        try {
            _validate_connection(probe);
        } catch (...) {
            close_quietly(probe);
            throw;
        }
        probe.close();
    }

    const std::optional<Path> safety_backup = _create_pre_restore_backup(now);
    const Path temporary = _temporary_path(QStringLiteral("restore"));
    with_temporary_file(temporary, [&] {
        Connection origin = _open_encrypted(backup_file, source_password);
        try {
            Connection target = _open_encrypted(temporary, source_password, /*create=*/true);
            try {
                origin.backup_to(target);
                _upgrade_schema(target);
                target.executescript(SCHEMA);
                _validate_connection(target);
                target.commit();
            } catch (...) {
                close_quietly(target);
                throw;
            }
            target.close();
        } catch (...) {
            close_quietly(origin);
            throw;
        }
        origin.close();
        _replace_active_file(temporary);
        unlock(source_password);
    });
    return safety_backup;
}

void Database::_replace_active_file(const Path& replacement) {
    if (is_unlocked()) {
        _checkpoint_active_database();
    }
    lock();
    rename_over_database(replacement, _path);
}

void Database::reset() {
    if (is_unlocked()) {
        _checkpoint_active_database();
    }
    lock();
    remove_sidecars(_path);
    file_ops::remove_if_exists(_path);
    _last_backup_cache.reset();
}

}  // namespace lorvan
