// The database engine linked into the program is SQLCipher 4.14.0 community,
// with encryption really switched on.
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

using lorvan::testing::TempDir;

namespace {
// Prepares sql, steps once and returns column 0 of the first row as text. It returns an empty
// string when there is no row or the value is NULL. The statement is finalized on every path.
std::string single_text(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::string result;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0)) {
        result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return result;
}
}  // namespace

TEST(SqlCipherBuild, VersionAndEncryptedFile) {
    TempDir dir;
    const std::string path = (dir / "x.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    // The version is read before any key is set.
    EXPECT_EQ(single_text(db, "PRAGMA cipher_version"), "4.14.0 community");
    // The 6-byte key is applied to "main" before the first write, so the tables created next go
    // into an encrypted file.
    ASSERT_EQ(sqlite3_key_v2(db, "main", "secret", 6), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES ('plain words');", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    const std::string bytes = lorvan::testing::read_file(path);
    ASSERT_GE(bytes.size(), 16u);
    // A plain SQLite file starts with the 16-byte "SQLite format 3\0" header. An encrypted file
    // must not, and the inserted text must not appear anywhere in its raw bytes.
    EXPECT_NE(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
    EXPECT_EQ(bytes.find("plain words"), std::string::npos);

    // Without the key the file is not readable.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA cipher_log_level = NONE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Without a key, the first read of the schema fails with SQLITE_NOTADB. Logging is switched
    // off first so this expected failure stays quiet.
    EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_NOTADB);
    sqlite3_close(db);
}

// Runs ldd on the built program. libQt6Core appearing proves the listing worked, and the absence
// of libsqlite3 and libsqlcipher shows the engine is not loaded from a shared library.
TEST(SqlCipherBuild, ProgramDoesNotLinkSystemSqlite) {
    const char* build = LORVAN_TEST_BINARY_DIR;
    const std::string command = "ldd '" + std::string(build) + "/lorvan' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find("libQt6Core"), std::string::npos) << output;
    EXPECT_EQ(output.find("libsqlite3"), std::string::npos) << output;
    EXPECT_EQ(output.find("libsqlcipher"), std::string::npos) << output;
}
