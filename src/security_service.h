#pragma once
// Stand-in for the password gate: only what start-up needs.

namespace lorvan {

class Database;

class SecurityService {
public:
    explicit SecurityService(Database& database) : database(database) {}
    void lock() {}

    Database& database;
};

}  // namespace lorvan
