#pragma once
// Stand-in for the password gate: only what start-up needs.

namespace lorvan {

class Database;

// Least number of characters (Unicode code points, not bytes) of a new password; the password
// dialogs test against the same constant.
inline constexpr int MIN_PASSWORD_LENGTH = 8;

class SecurityService {
public:
    explicit SecurityService(Database& database) : database(database) {}
    void lock() {}

    Database& database;
};

}  // namespace lorvan
