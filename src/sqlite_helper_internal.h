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

// Deletes a database file and its "-wal" and "-shm" side files; missing ones
// are ignored.
inline void remove_with_sidecars(const std::filesystem::path& path) {
    file_ops::remove_if_exists(path);
    for (const char* suffix : {"-wal", "-shm"}) {
        file_ops::remove_if_exists(std::filesystem::path(path.native() + suffix));
    }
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

}  // namespace lorvan::store_detail
