#pragma once
// File-system helpers with the program's own rules. Failures are raised in
// the OsError family with the system's text.

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>

namespace lorvan::file_ops {

namespace fs = std::filesystem;

// Two ways of finding a file name's extension are in use:
//  - LeadingDotsIgnored: dots at the start of the name never begin one
//    (".db" and "..db" have none, "work.db" and ".old.db" have ".db");
//  - FirstCharOnly: only a dot that is the very first character is no
//    extension (".hidden" has none, "..db" has ".db").
// Under both, a name ending in a dot has the extension ".".
enum class SuffixRule { LeadingDotsIgnored, FirstCharOnly };

// The extension with its dot, or "" when the name has none.
QString suffix(const QString& file_name, SuffixRule rule);
// The file name without its extension.
QString stem(const QString& file_name, SuffixRule rule);
// Same, for the final component of a path.
QString suffix(const fs::path& path, SuffixRule rule);
QString stem(const fs::path& path, SuffixRule rule);

// Gives `path` the extension `wanted` (e.g. ".csv"): an extension that differs
// from it in more than letter case is replaced, a missing one appended.
fs::path force_suffix(const fs::path& path, const QString& wanted, SuffixRule rule);

// Path <-> QString (UTF-8 on Linux).
fs::path to_path(const QString& text);
QString to_qstring(const fs::path& path);

// "~" or "~/..." at the start becomes the home directory.
fs::path expand_user(const fs::path& path);
// Absolute, with symbolic links resolved; missing trailing components allowed.
fs::path resolve(const fs::path& path);

// Renames `from` over `to` in one step, replacing an existing file.
void rename_over(const fs::path& from, const fs::path& to);
// Renames `from` to `to` only if nothing exists at `to` (FileExistsError).
void rename_noreplace(const fs::path& from, const fs::path& to);
// Copies `from` byte for byte into `to`, which must not exist yet
// (FileExistsError); `to` is created readable by its owner only and is on
// disk when the call returns.
void copy_to_new_file(const fs::path& from, const fs::path& to);
// Gives the file at `from` the second name `to` (a hard link), never replacing
// anything at `to` (FileExistsError). Where the file system makes no hard
// links, renames `from` to `to` without replacing instead. True when both
// names now exist, false when the file was renamed.
bool link_or_rename_noreplace(const fs::path& from, const fs::path& to);
// Deletes a file; a missing file is not an error.
void remove_if_exists(const fs::path& path);
// Creates a directory with its parents; an existing directory is fine. Each
// directory made here is private to the user (0700); existing ones keep
// their modes.
void create_directories(const fs::path& path);

// Tests that follow symbolic links and never throw.
bool exists(const fs::path& path) noexcept;
bool is_regular_file(const fs::path& path) noexcept;
// File size in bytes (OsError when it cannot be read).
std::uintmax_t file_size(const fs::path& path);
// Same device and inode. False when either cannot be examined.
bool same_file(const fs::path& a, const fs::path& b) noexcept;
// Up to `count` bytes from the start of the file.
QByteArray read_head(const fs::path& path, qint64 count);

// Whole file as UTF-8 text; invalid UTF-8 raises TextDecodingError.
QString read_text_utf8(const fs::path& path);
QByteArray read_bytes(const fs::path& path);
// Writes (creating or truncating) UTF-8 text; a new file is private to the
// user (0600).
void write_text_utf8(const fs::path& path, const QString& text);

// Strict UTF-8 decoding; nullopt on any invalid sequence.
std::optional<QString> decode_utf8_strict(const QByteArray& bytes);

// A random version-4 UUID as 32 lower-case hexadecimal digits.
QString random_hex_id();

// Files under construction are hidden beside their target as "." + a file name + "." + a fresh
// random_hex_id() + "." + a word for their purpose (lower-case letters and "_"). SQLite may keep
// a "-journal", "-wal" or "-shm" file beside each.
std::string hidden_temporary_name(const fs::path& file_name, const QString& purpose);
// Whether `file_name` is such a temporary or one of its side files; only of `purpose` when given.
bool is_hidden_temporary(const QString& file_name, const std::optional<QString>& purpose = std::nullopt);
// Deletes the regular files directly in `directory` that is_hidden_temporary accepts: left over by
// a run that was killed, they would otherwise stay forever. Only for a directory in which no such
// file is being built at the time. Best effort: what cannot be listed or deleted stays.
void remove_hidden_temporaries(const fs::path& directory,
                               const std::optional<QString>& purpose = std::nullopt);

}  // namespace lorvan::file_ops
