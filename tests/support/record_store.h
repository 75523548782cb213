#pragma once
// A real encrypted store in a temporary directory with the security service,
// both repositories and both record services over it, as start-up builds them.

#include "lorvan_repository.h"
#include "lorvan_service.h"
#include "notes_events_repository.h"
#include "notes_events_service.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "temp_dir.h"

#include <QString>

namespace lorvan::testing {

class RecordStore {
public:
    enum class Password { Set, NotSet };

    inline static const QString kPassword = QStringLiteral("correct horse battery");

    explicit RecordStore(Password password = Password::Set) {
        if (password == Password::Set) database.create_encrypted(kPassword);
    }

    void lock() { security.lock(); }
    void unlock() { security.unlock(kPassword); }

    // Rows of the key/value and notes tables.
    std::int64_t count(const QString& table) {
        return database.fetch_one("SELECT COUNT(*) FROM " + table)->at(0).to_int();
    }

    TempDir dir;
    Database database{dir / "lorvan.db"};
    SecurityService security{database};
    LorvanRepository lorvan_repository{database};
    LorvanService lorvan_service{lorvan_repository, security};
    NotesEventsRepository notes_repository{database};
    NotesEventsService notes_service{notes_repository, security};
};

}  // namespace lorvan::testing
