// The store's display name and file identity: the rules for names, the file name made from a
// name, and moving the active file to that name with a full roll-back when a later step fails.

#include "file_ops.h"
#include "sqlite_helper.h"
#include "sqlite_helper_internal.h"
#include "text_rules.h"

namespace lorvan {

namespace fs = std::filesystem;
using store_detail::remove_sidecars;

namespace {

const QString SELECT_METADATA_VALUE = QStringLiteral("SELECT value FROM app_metadata WHERE key = ?");
constexpr qsizetype MAX_DISPLAY_NAME_LENGTH = 100;

bool is_trimmed_char(QChar c) { return c == u' ' || c == u'.' || c == u'_'; }

}  // namespace

QString Database::_validate_display_name(const QString& display_name) {
    const QString name = text_rules::strip(display_name);
    if (name.isEmpty()) {
        throw InvalidArgument("Enter a database name.");
    }
    if (text_rules::code_point_length(name) > MAX_DISPLAY_NAME_LENGTH) {
        throw InvalidArgument("The database name cannot exceed 100 characters.");
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20) {
            throw InvalidArgument("The database name cannot contain control characters.");
        }
    }
    return name;
}

QString Database::filename_for_display_name(const QString& display_name) {
    QString name = _validate_display_name(display_name);
    name.replace(INVALID_FILENAME_CHARACTERS, QStringLiteral("_"));

    // Runs of white space become one "_", then runs of "_" become one. Every white-space code
    // point is in the Basic Multilingual Plane, so UTF-16 units can be tested one by one.
    QString joined;
    joined.reserve(name.size());
    for (const QChar c : name) {
        const QChar mapped = text_rules::is_space(c.unicode()) ? QChar(u'_') : c;
        if (mapped == u'_' && joined.endsWith(u'_')) {
            continue;
        }
        joined.append(mapped);
    }

    qsizetype begin = 0;
    qsizetype end = joined.size();
    while (begin < end && is_trimmed_char(joined[begin])) {
        ++begin;
    }
    while (end > begin && is_trimmed_char(joined[end - 1])) {
        --end;
    }
    QString stem = joined.sliced(begin, end - begin);
    if (stem.isEmpty()) {
        stem = QStringLiteral("lorvan");
    }
    if (WINDOWS_RESERVED_FILENAMES.count(stem.toUpper()) > 0) {
        stem = QStringLiteral("Lorvan_") + stem;
    }
    return stem + QStringLiteral(".db");
}

QString Database::display_name() {
    if (is_unlocked()) {
        try {
            const std::optional<Row> row = fetch_one(SELECT_METADATA_VALUE, {DATABASE_NAME_METADATA_KEY});
            if (row) {
                const QString trimmed = text_rules::strip((*row)["value"].to_text());
                if (!trimmed.isEmpty()) {
                    _display_name_cache = trimmed;
                }
            }
        } catch (const sqlcipher::Error&) {
            // The name last known is still the best answer for the status line.
        }
    } else if (is_legacy_plaintext()) {
        _load_legacy_caches();
    }
    return _display_name_cache;
}

Database::Path Database::update_identity(const QString& display_name, RenameFile rename_file,
                                         const RememberPath& remember_path) {
    const QString new_name = _validate_display_name(display_name);
    const Path old_path = file_ops::resolve(_path);
    const QString old_name = this->display_name();

    Path target = old_path;
    if (rename_file == RenameFile::Yes) {
        const QString file_name = filename_for_display_name(new_name);
        target = old_path.parent_path() / file_ops::to_path(file_name);
        if (target != old_path && file_ops::exists(target)) {
            if (file_ops::same_file(target, old_path)) {
                // Another spelling of the same file (a case-insensitive file system, a hard link):
                // only the display name changes.
                target = old_path;
            } else {
                throw FileExistsError(QStringLiteral("A database named %1 already exists.").arg(file_name));
            }
        }
    }

    if (!is_configured()) {
        _path = target;
        _display_name_cache = new_name;
        if (remember_path) {
            remember_path(target);
        }
        return _path;
    }
    if (!is_unlocked()) {
        throw DatabaseLockedError("Unlock the database before changing its name.");
    }

    // The new name goes into the file before the file is touched, so that once the file answers
    // to its new name nothing is left to write.
    try {
        connect([&](Connection& connection) { _write_database_name(connection, new_name); });
    } catch (...) {
        connect([&](Connection& connection) { _write_database_name(connection, old_name); });
        throw;
    }
    if (target == old_path) {
        _display_name_cache = new_name;
        return _path;
    }

    // The file takes its new name as a second link, the record of the active file follows, and
    // only then does the old name go: whenever the process may die, the file that the next start
    // opens holds the data. The store's own buffer is wiped by lock(); this copy lives until the
    // roll-back is done.
    const SecretBuffer password = SecretBuffer::from_utf8(_current_password());
    bool session_closed = false;
    bool remembered = false;
    try {
        _checkpoint_active_database();
        session_closed = true;
        lock();
        remove_sidecars(old_path);
        bool linked = false;
        try {
            // Never replace a file that appeared under the new name after the clash test.
            linked = file_ops::link_or_rename_noreplace(old_path, target);
        } catch (const FileExistsError&) {
            throw FileExistsError(QStringLiteral("A database named %1 already exists.")
                                      .arg(file_ops::to_qstring(target.filename())),
                                  std::current_exception());
        }
        // A log that an earlier file of the new name left behind would be replayed into this one
        // when it is opened under that name.
        remove_sidecars(target);
        if (remember_path) {
            remember_path(target);
            remembered = true;
        }
        if (linked) {
            file_ops::remove_if_exists(old_path);
        }
        _path = target;
        unlock(password.to_qstring());
    } catch (...) {
        // Back in the same order: the old name first, then the record, then the new name.
        if (session_closed) {
            lock();
            if (!file_ops::exists(old_path) && file_ops::exists(target)) {
                file_ops::link_or_rename_noreplace(target, old_path);
            }
            if (remembered) {
                remember_path(old_path);
            }
            if (file_ops::same_file(target, old_path)) {
                file_ops::remove_if_exists(target);
            }
            _path = old_path;
            unlock(password.to_qstring());
        }
        connect([&](Connection& connection) { _write_database_name(connection, old_name); });
        _display_name_cache = old_name;
        throw;
    }

    _display_name_cache = new_name;
    return _path;
}

}  // namespace lorvan
