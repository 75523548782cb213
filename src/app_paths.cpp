/*
 * Resolves where the application keeps its data and which database file is active, and records
 * that choice in a pointer file inside the data directory. initialize_app_paths computes every
 * path once and stores them in a function-local optional. app_paths returns them and throws until
 * initialize_app_paths has run, so the overloads without a directory argument require start-up
 * first. get_active_database_path reads the pointer file, falling back to the default name.
 * remember_active_database writes the pointer through a temporary file, or removes it when the
 * default name is chosen.
 */
#include "app_paths.h"

#include "errors.h"
#include "file_ops.h"
#include "text_rules.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace lorvan {

namespace fs = std::filesystem;
using file_ops::SuffixRule;

namespace {

std::optional<AppPaths>& stored_paths() {
    static std::optional<AppPaths> paths;
    return paths;
}

fs::path home_directory() {
    // "~" expansion knows how to fall back from $HOME to the password database.
    return file_ops::expand_user(fs::path("~"));
}

// The suffix ignores leading dots and is compared in lower case, so "Vault.DB" is accepted.
bool has_db_extension(const QString& file_name) {
    return file_ops::suffix(file_name, SuffixRule::LeadingDotsIgnored).toLower() == QLatin1String(".db");
}

}  // namespace

// The order is the override variable, then XDG_DATA_HOME, then ~/.local/share, with a set but
// empty variable treated as unset. Only the override is expanded and resolved; for example,
// XDG_DATA_HOME=/data gives /data/ followed by the lower-cased APP_NAME.
fs::path get_data_directory() {
    const char* override_dir = std::getenv(DATA_DIR_ENV);
    if (override_dir && *override_dir) {
        return file_ops::resolve(file_ops::expand_user(fs::path(override_dir)));
    }
    fs::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = fs::path(xdg);
    } else {
        base = home_directory() / ".local" / "share";
    }
    return base / APP_NAME.toLower().toStdString();
}

// A missing or undecodable pointer file gives the default name. A name with '/', "." or "..", or
// without .db, is also replaced by the default, which keeps the result inside data_directory.
fs::path get_active_database_path(const fs::path& data_directory) {
    QString name;
    try {
        name = text_rules::strip(
            file_ops::read_text_utf8(data_directory / ACTIVE_DATABASE_POINTER_NAME.toStdString()));
    } catch (const OsError&) {
        name.clear();
    } catch (const TextDecodingError&) {
        name.clear();
    }
    const bool accepted = !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
                          name != QLatin1String(".") && name != QLatin1String("..") &&
                          has_db_extension(name);
    return data_directory / file_ops::to_path(accepted ? name : DEFAULT_DATABASE_FILENAME);
}

fs::path get_active_database_path() { return get_active_database_path(app_paths().DATA_DIRECTORY); }

void remember_active_database(const fs::path& path, const fs::path& data_directory) {
    // Both sides are expanded and resolved before their parents are compared, so "~" and relative
    // forms of the same directory match.
    const fs::path database_path = file_ops::resolve(file_ops::expand_user(path));
    const fs::path directory = file_ops::resolve(data_directory);
    if (database_path.parent_path().string() != directory.string()) {
        throw InvalidArgument("The active database must remain in the application data directory.");
    }
    const QString file_name = file_ops::to_qstring(database_path.filename());
    if (!has_db_extension(file_name)) {
        throw InvalidArgument("The active database filename must end in .db.");
    }
    file_ops::create_directories(data_directory);
    const fs::path pointer = data_directory / ACTIVE_DATABASE_POINTER_NAME.toStdString();
    // Choosing the default removes the pointer, and get_active_database_path then falls back to
    // the default name.
    if (file_name == DEFAULT_DATABASE_FILENAME) {
        file_ops::remove_if_exists(pointer);
        return;
    }
    // The temporary name carries a random id, and the pointer is replaced only after the whole
    // text has been written.
    const fs::path temporary =
        data_directory /
        ("." + ACTIVE_DATABASE_POINTER_NAME + "." + file_ops::random_hex_id() + ".tmp").toStdString();
    try {
        file_ops::write_text_utf8(temporary, file_name + QLatin1Char('\n'));
        file_ops::rename_over(temporary, pointer);
    } catch (...) {
        // A failure to remove the temporary file is swallowed, so the rethrow reports the original
        // write or rename error.
        try {
            file_ops::remove_if_exists(temporary);
        } catch (const OsError&) {
            // The write or rename error is the one worth reporting.
        }
        throw;
    }
    file_ops::remove_if_exists(temporary);
}

void remember_active_database(const fs::path& path) {
    remember_active_database(path, app_paths().DATA_DIRECTORY);
}

const AppPaths& initialize_app_paths() {
    AppPaths paths;
    // The executable's own directory, found through /proc/self/exe; wrap_os_errors turns
    // filesystem failures into the program's OS errors.
    paths.SOURCE_DIRECTORY = wrap_os_errors([] { return fs::canonical("/proc/self/exe").parent_path(); });
    paths.APP_ICON_PATH = paths.SOURCE_DIRECTORY / "Lorvan.ico";
    paths.DATA_DIRECTORY = get_data_directory();
    paths.ACTIVE_DATABASE_POINTER = paths.DATA_DIRECTORY / ACTIVE_DATABASE_POINTER_NAME.toStdString();
    paths.DATABASE_PATH = get_active_database_path(paths.DATA_DIRECTORY);
    // Calling this again recomputes every path and replaces the stored set.
    stored_paths() = std::move(paths);
    return *stored_paths();
}

const AppPaths& app_paths() {
    // Throws until initialize_app_paths has stored the paths.
    if (!stored_paths()) throw RuntimeError("The application paths were used before start-up computed them.");
    return *stored_paths();
}

}  // namespace lorvan
