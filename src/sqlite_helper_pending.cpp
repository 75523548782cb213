// Placeholders for the store operations that are still being written
// (display name and identity, backup/restore/reset, older-format conversion).
// Each file that implements a group deletes its placeholders here.

#include "sqlite_helper.h"

namespace lorvan {

namespace {
[[noreturn]] void not_available() { throw RuntimeError("This database operation is not available yet."); }
}  // namespace

// ---- display name and identity
QString Database::display_name() { return _display_name_cache; }
QString Database::filename_for_display_name(const QString&) { not_available(); }
Database::Path Database::update_identity(const QString&, RenameFile, const RememberPath&) { not_available(); }
QString Database::_validate_display_name(const QString&) { not_available(); }

// ---- backup, restore, reset
std::optional<QString> Database::last_backup_at() { return _last_backup_cache; }
Database::Path Database::backup(const Path&) { not_available(); }
QString Database::record_successful_backup(std::optional<QDateTime>) { not_available(); }
std::optional<Database::Path> Database::restore_encrypted(const Path&, const QString&, const QDateTime&) {
    not_available();
}
void Database::reset() { not_available(); }
std::optional<Database::Path> Database::_create_pre_restore_backup(const QDateTime&) { not_available(); }
Database::Path Database::_validate_restore_source(const Path&) { not_available(); }
void Database::_replace_active_file(const Path&) { not_available(); }

// ---- older format
Database::Path Database::migrate_legacy_active(const QString&, const DecryptValue&, const QDateTime&) {
    not_available();
}
std::optional<Database::Path> Database::restore_legacy(const Path&, const QString&, const DecryptValue&,
                                                       const QDateTime&) {
    not_available();
}
void Database::_build_encrypted_from_legacy(Connection&, const Path&, const QString&, const DecryptValue&) {
    not_available();
}

}  // namespace lorvan
