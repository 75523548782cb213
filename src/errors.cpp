/*
 * Builds a sentence such as "[Errno N] <system text>: 'a' -> 'b'" from an errno-style code and up
 * to two paths, then throws the matching OsError kind; the second path appears only after a first.
 */
#include "errors.h"

#include <cerrno>
#include <cstring>

namespace lorvan {

[[noreturn]] void throw_os_error(int error, const std::string& path, const std::string& path2) {
    std::string text = "[Errno " + std::to_string(error) + "] " + std::strerror(error);
    if (!path.empty()) {
        text += ": '" + path + "'";
        if (!path2.empty()) text += " -> '" + path2 + "'";
    }
    switch (error) {
        case ENOENT:
            throw FileNotFoundError(text);
        case EEXIST:
            throw FileExistsError(text);
        default:
            throw OsError(text);
    }
}

}  // namespace lorvan
