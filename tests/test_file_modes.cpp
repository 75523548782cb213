// The files and folders that the program writes are the user's alone, whatever the umask lets
// other users read.

#include "app_paths.h"
#include "csv_file.h"
#include "file_ops.h"
#include "sqlite_helper.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

namespace lorvan {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const QString PASSWORD = QStringLiteral("correct horse battery");

// Sets the process umask for as long as the object lives and restores the previous mask in the
// destructor; copying is deleted so the saved mask is restored exactly once.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// The permission bits in octal, as ls and chmod show them.
std::string mode_of(const fs::path& path) {
    // A path that stat cannot reach yields "missing", so an absent -wal or -shm file fails its
    // comparison with a readable value instead of stopping the test.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "missing";
    char text[8];
    // Masking with 0777 drops the file type and the setuid, setgid and sticky bits, so a regular
    // file whose st_mode is 0100600 prints as "600".
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(st.st_mode & 0777));
    return text;
}

void expect_modes(const std::vector<fs::path>& paths, const std::string& mode) {
    for (const fs::path& path : paths) {
        EXPECT_EQ(mode_of(path), mode) << path;
    }
}

// Appends to the whole name instead of swapping an extension, so a database at "x.db" gives
// "x.db-wal".
fs::path with_suffix(const fs::path& path, const char* suffix) { return fs::path(path.string() + suffix); }

TEST(FileModes, FilesAndFoldersThatTheProgramWritesArePrivate) {
    // Under a 022 umask, new files would default to 644 and folders to 755, so each 600 and 700
    // checked below has to come from modes the program sets itself.
    const ScopedUmask umask(022);
    TempDir dir;
    const fs::path data = dir / "data";

    Database database(data / "inner" / "lorvan.db");
    database.create_encrypted(PASSWORD);
    expect_modes({data, data / "inner"}, "700");
    const fs::path active = database.path();
    expect_modes({active, with_suffix(active, "-wal"), with_suffix(active, "-shm")}, "600");

    const fs::path backup = database.backup(dir / "backups" / "nightly" / "copy.db");
    expect_modes({dir / "backups", dir / "backups" / "nightly"}, "700");
    expect_modes({backup}, "600");

    const std::optional<fs::path> safety = database.restore_encrypted(backup, PASSWORD);
    ASSERT_TRUE(safety.has_value());
    expect_modes({*safety, active, with_suffix(active, "-wal"), with_suffix(active, "-shm")}, "600");

    // The callback records the renamed file in active_database.txt inside the data folder, and
    // that file is checked as well.
    const fs::path renamed = database.update_identity(
        QStringLiteral("Renamed"), RenameFile::Yes,
        [&](const fs::path& path) { remember_active_database(path, data / "inner"); });
    expect_modes({renamed, data / "inner" / "active_database.txt"}, "600");

    // An export into new folders, and one over an older file that others could read.
    const fs::path exported = dir / "exports" / "today" / "entries.csv";
    const fs::path older = dir / "older.csv";
    testing::write_file(older, "old");
    // Making the older file readable by others first shows that the writer tightens an existing
    // file to 600, not only files it creates.
    fs::permissions(older, fs::perms(0644));
    for (const fs::path& path : {exported, older}) {
        csv_file::CsvWriter writer(path);
        writer.write_row({QStringLiteral("secret")});
        writer.close();
    }
    expect_modes({dir / "exports", dir / "exports" / "today"}, "700");
    expect_modes({exported, older}, "600");
}

}  // namespace
}  // namespace lorvan
