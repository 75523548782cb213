#pragma once
// Stand-in: keeps its store until the real repository lands.

namespace lorvan {

class Database;

class NotesEventsRepository {
public:
    explicit NotesEventsRepository(Database& database) : database(database) {}
    Database& database;
};

}  // namespace lorvan
