#pragma once
// The bare SQLCipher calls that benchmarks use as their baseline: no store,
// no connection layer, just the library.

#include <QByteArray>
#include <QString>
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace lorvan::bench {

inline void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    }
}

// Runs a statement to its end.
inline void bare_run(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db, sql);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    check(rc, db, sql);
    sqlite3_finalize(statement);
}

// Prepares `sql`; the caller finalizes the statement.
inline sqlite3_stmt* bare_prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db, "prepare");
    return statement;
}

// Opens `path`, keyed with `password` unless it is empty.
inline sqlite3* bare_open(const std::filesystem::path& path, const QString& password,
                          int flags = SQLITE_OPEN_READWRITE) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(path.c_str(), &db, flags, nullptr), db, "open");
    if (!password.isEmpty()) {
        const QByteArray key = password.toUtf8();
        check(sqlite3_key_v2(db, "main", key.constData(), static_cast<int>(key.size())), db, "key");
    }
    return db;
}

}  // namespace lorvan::bench
