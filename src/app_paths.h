#pragma once
// Where the program's files lie: its own directory (icon, help texts), the
// per-user data directory (databases, pointer file, instance lock) and the
// active database. The paths are computed once, by initialize_app_paths(),
// which start-up calls inside its own error handling.

#include <QString>
#include <filesystem>

namespace lorvan {

inline const QString APP_NAME = QStringLiteral("Lorvan");
inline constexpr const char* DATA_DIR_ENV = "LORVAN_DATA_DIR";
inline const QString DEFAULT_DATABASE_FILENAME = QStringLiteral("lorvan.db");
inline const QString ACTIVE_DATABASE_POINTER_NAME = QStringLiteral("active_database.txt");
inline const QString INSTANCE_LOCK_NAME = QStringLiteral(".lorvan-instance.lock");

struct AppPaths {
    std::filesystem::path SOURCE_DIRECTORY;
    std::filesystem::path APP_ICON_PATH;
    std::filesystem::path DATA_DIRECTORY;
    std::filesystem::path ACTIVE_DATABASE_POINTER;
    std::filesystem::path DATABASE_PATH;
};

// Computes the constants in their fixed order. Raises when the home directory
// cannot be determined. Calling it again recomputes (tests only).
const AppPaths& initialize_app_paths();
// The constants; initialize_app_paths() must have run.
const AppPaths& app_paths();

// The data directory chosen from LORVAN_DATA_DIR, XDG_DATA_HOME or the home directory.
std::filesystem::path get_data_directory();

// The active database named by the pointer file in `data_directory`, or the
// default file there. Never fails because of the pointer file.
std::filesystem::path get_active_database_path(const std::filesystem::path& data_directory);
std::filesystem::path get_active_database_path();

// Records the file name of a database lying directly in the data directory,
// for the next start.
void remember_active_database(const std::filesystem::path& path,
                              const std::filesystem::path& data_directory);
void remember_active_database(const std::filesystem::path& path);

}  // namespace lorvan
