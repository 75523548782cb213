#pragma once
// Helpers shared by the store's own source files (sqlite_helper*.cpp); not
// part of the store's interface.

#include "errors.h"
#include "file_ops.h"
#include "sql_connection.h"

#include <filesystem>

namespace lorvan::store_detail {

// Closes a connection on an error path, keeping the error that is already on
// its way to the caller.
inline void close_quietly(Connection& connection) noexcept {
    try {
        connection.close();
    } catch (...) {
    }
}

// Deletes the "-wal" and "-shm" side files of a database file; missing ones
// are ignored.
inline void remove_sidecars(const std::filesystem::path& path) {
    for (const char* suffix : {"-wal", "-shm"}) {
        file_ops::remove_if_exists(std::filesystem::path(path.native() + suffix));
    }
}

// Renames `from` over the database file `to`. A log left beside `to` by the
// file it replaces would be replayed into the new one when it is first
// opened, and ruin it: the side files of `to` go first.
inline void rename_over_database(const std::filesystem::path& from, const std::filesystem::path& to) {
    remove_sidecars(to);
    file_ops::rename_over(from, to);
}

// Deletes a database file and its "-wal" and "-shm" side files; missing ones
// are ignored.
inline void remove_with_sidecars(const std::filesystem::path& path) {
    file_ops::remove_if_exists(path);
    remove_sidecars(path);
}

// Runs `build` and then deletes `temporary` and its side files, whatever
// `build` did. When `build` failed, its error is the one reported, not a
// failure of the clean-up.
template <typename Build>
void with_temporary_file(const std::filesystem::path& temporary, Build&& build) {
    try {
        build();
    } catch (...) {
        try {
            remove_with_sidecars(temporary);
        } catch (const OsError&) {
        }
        throw;
    }
    remove_with_sidecars(temporary);
}

// Writes a new file for `target` through `build(temporary)` under a hidden
// name beside it ("." + its name + "." + a random id + ".backup"), and renames
// it over `target` only once `build` has returned: a failure, or a kill, never
// leaves a partial file under a name the user sees, and start-up can tell the
// leftover by its name. The hidden file and its side files are removed
// whatever happens.
template <typename Build>
void build_then_rename(const std::filesystem::path& target, Build&& build) {
    const std::filesystem::path temporary =
        target.parent_path() / file_ops::hidden_temporary_name(target.filename(), QStringLiteral("backup"));
    with_temporary_file(temporary, [&] {
        build(temporary);
        rename_over_database(temporary, target);
    });
}

}  // namespace lorvan::store_detail
