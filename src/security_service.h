#pragma once
// Stand-in for the password gate: only what start-up needs.

#include "sqlite_helper.h"

namespace lorvan {

class Database;

// Least number of characters (Unicode code points, not bytes) of a new password; the password
// dialogs test against the same constant.
inline constexpr int MIN_PASSWORD_LENGTH = 8;

class SecurityService {
public:
    explicit SecurityService(Database& database) : database(database) {}
    void lock() {}
    bool is_configured() const { return database.is_configured(); }
    bool is_unlocked() const { return database.is_unlocked(); }

    Database& database;
};

}  // namespace lorvan
