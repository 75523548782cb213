#pragma once
// Stand-in: keeps its store until the real repository lands.

namespace lorvan {

class Database;

class LorvanRepository {
public:
    explicit LorvanRepository(Database& database) : database(database) {}
    Database& database;
};

}  // namespace lorvan
