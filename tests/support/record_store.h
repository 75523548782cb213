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

// Values of a key/value entry filed under `main` and `sub1`, with the lower
// category levels, the notes and the status empty.
inline EntryValues entry(const QString& main, const QString& sub1,
                         const QString& key = QStringLiteral("user"),
                         const QString& value = QStringLiteral("secret")) {
    return EntryValues{.main_category = main,
                       .subcategory1 = sub1,
                       .subcategory2 = {},
                       .subcategory3 = {},
                       .key = key,
                       .value = value,
                       .notes = {},
                       .status = {}};
}

}  // namespace lorvan::testing
