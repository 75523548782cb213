/*
 * Tests how the data directory is found from the environment, how the active database name is read
 * from and written to active_database.txt in that directory, and the version texts. Each case uses
 * its own temporary directory, and ScopedEnv guards put HOME and the other variables back
 * afterwards.
 */
#include "app_paths.h"
#include "errors.h"
#include "temp_dir.h"
#include "version.h"

#include <gtest/gtest.h>

using namespace lorvan;
using lorvan::testing::read_file;
using lorvan::testing::ScopedEnv;
using lorvan::testing::TempDir;
using lorvan::testing::write_file;
namespace fs = std::filesystem;

TEST(AppPaths, DataDirectoryFromEnvironment) {
    TempDir home;
    fs::create_directory(home / "data");
    // HOME is canonical because the result resolves symbolic links, as the next test shows, so
    // both sides compare resolved paths.
    const std::string h = fs::canonical(home.path()).string();
    struct Case {
        const char* lorvan_data_dir;  // nullptr: unset
        const char* xdg_data_home;
        std::string expected;
    };
    // A non-empty DATA_DIR_ENV is the directory itself with "~" expanded, and a relative value
    // such as " " is made absolute against the working directory. Otherwise XDG_DATA_HOME gets
    // "lorvan" appended, left relative and unexpanded, and without either the fallback is
    // HOME/.local/share/lorvan.
    const Case cases[] = {
        {"~/data", nullptr, h + "/data"},                 // "~" expanded, nothing appended
        {"", nullptr, h + "/.local/share/lorvan"},        // empty is ignored
        {nullptr, nullptr, h + "/.local/share/lorvan"},
        {nullptr, "/srv/xdg", "/srv/xdg/lorvan"},
        {nullptr, "", h + "/.local/share/lorvan"},        // empty XDG_DATA_HOME as unset
        {nullptr, "rel/share", "rel/share/lorvan"},       // used unchanged, stays relative
        {nullptr, "~/x", "~/x/lorvan"},                   // no "~" expansion here
        {" ", nullptr, fs::current_path().string() + "/ "},  // white space counts as content
    };
    ScopedEnv home_env("HOME", h.c_str());
    for (const auto& c : cases) {
        // The guards live inside the loop, so each case's variables are restored before the next
        // case sets its own.
        ScopedEnv a(DATA_DIR_ENV, c.lorvan_data_dir);
        ScopedEnv b("XDG_DATA_HOME", c.xdg_data_home);
        EXPECT_EQ(get_data_directory().string(), c.expected)
            << (c.lorvan_data_dir ? c.lorvan_data_dir : "(unset)") << " / "
            << (c.xdg_data_home ? c.xdg_data_home : "(unset)");
    }
}

TEST(AppPaths, DataDirectoryResolvesSymbolicLinks) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    ScopedEnv a(DATA_DIR_ENV, (dir / "link" / "new").c_str());
    // "new" does not exist yet, so the resolution works through its existing parents.
    EXPECT_EQ(get_data_directory(), fs::canonical(dir / "real") / "new");
}

TEST(AppPaths, PointerFileContents) {
    struct Case {
        std::optional<std::string> content;  // nullopt: no pointer file
        const char* expected;
    };
    // Honoured only for a bare name ending in .db in any letter case, with blanks, newlines and
    // the U+001E/U+001F controls trimmed. A subdirectory, another suffix, ".db", "..db", an empty
    // or blank file, or non-UTF-8 bytes fall back to lorvan.db, while ".old.db" is kept.
    const Case cases[] = {
        {std::nullopt, "lorvan.db"},
        {"  work.db\n", "work.db"},
        {"Work.DB", "Work.DB"},
        {"sub/work.db\n", "lorvan.db"},
        {"work.sqlite\n", "lorvan.db"},
        {".db\n", "lorvan.db"},
        {"..db\n", "lorvan.db"},
        {" \t\n", "lorvan.db"},
        {"", "lorvan.db"},
        {"w\xff.db\n", "lorvan.db"},                 // not UTF-8
        {"\x1fmissing.db\x1e", "missing.db"},       // not checked for existence; U+001E/F trimmed
        {".old.db\n", ".old.db"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.content) write_file(dir / "active_database.txt", *c.content);
        EXPECT_EQ(get_active_database_path(dir.path()), dir / c.expected) << c.content.value_or("(none)");
    }
}

TEST(AppPaths, RememberActiveDatabase) {
    struct Case {
        std::function<fs::path(const fs::path&)> path;  // from the data directory
        bool pointer_before;
        std::optional<std::string> error;       // expected message
        std::optional<std::string> pointer;     // pointer content afterwards; nullopt: absent
    };
    const std::string outside = "The active database must remain in the application data directory.";
    const std::string suffix = "The active database filename must end in .db.";
    // Remembering lorvan.db removes any pointer file, and other names are written with a trailing
    // newline. A refused path keeps the old pointer, and the location check runs before the suffix
    // check, as the outside .txt case shows.
    const Case cases[] = {
        {[](const fs::path& d) { return d / "b.db"; }, false, std::nullopt, "b.db\n"},
        {[](const fs::path& d) { return d / "Lorvan.DB"; }, false, std::nullopt, "Lorvan.DB\n"},
        {[](const fs::path& d) { return d / "lorvan.db"; }, true, std::nullopt, std::nullopt},
        {[](const fs::path& d) { return d / "lorvan.db"; }, false, std::nullopt, std::nullopt},
        {[](const fs::path& d) { return d / "notes.txt"; }, true, suffix, "old.db\n"},
        {[](const fs::path& d) { return d / "sub" / "x.db"; }, true, outside, "old.db\n"},
        {[](const fs::path& d) { return d.parent_path() / "x.txt"; }, true, outside, "old.db\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path data = fs::canonical(dir.path());
        if (c.pointer_before) write_file(data / "active_database.txt", "old.db\n");
        try {
            remember_active_database(c.path(data), data);
            // Reached only when nothing was thrown, so a case expecting an error fails here.
            EXPECT_FALSE(c.error) << c.path(data);
        } catch (const InvalidArgument& e) {
            EXPECT_EQ(c.error.value_or("(no error)"), e.what());
        }
        if (c.pointer) {
            EXPECT_EQ(read_file(data / "active_database.txt"), *c.pointer) << c.path(data);
        } else {
            EXPECT_FALSE(fs::exists(data / "active_database.txt")) << c.path(data);
        }
        // No temporary pointer file is left behind.
        for (const auto& name : lorvan::testing::list_dir(data)) EXPECT_EQ(name.find(".tmp"), std::string::npos);
    }
}

TEST(AppPaths, RememberResolvesRelativePaths) {
    TempDir dir;
    const fs::path data = fs::canonical(dir.path());
    const fs::path previous = fs::current_path();
    // Switching into the data directory lets the bare name "rel.db" resolve there; the old
    // directory is restored before the assertion.
    fs::current_path(data);
    remember_active_database("rel.db", data);
    fs::current_path(previous);
    EXPECT_EQ(read_file(data / "active_database.txt"), "rel.db\n");
}

TEST(Version, Texts) {
    EXPECT_EQ(application_version(), "260824.0003");
    EXPECT_EQ(version_label(), "v260824.0003");
    EXPECT_TRUE(footer_label().endsWith(" - v260824.0003"));
    EXPECT_TRUE(footer_label().contains("2026"));
}
