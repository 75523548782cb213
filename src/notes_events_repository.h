#pragma once
// The note/event record and the only code that sends SQL to table
// `notes_events`. It validates nothing, trims nothing it stores and does not
// test the lock state: NotesEventsService does. It catches no error.

#include "import_batch.h"
#include "sql_connection.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace lorvan {

class Database;

// One note or event. A missing text is the empty text.
struct NoteEventRecord {
    std::int64_t record_id;
    QString entry_datetime;
    QString main_category;
    QString subcategory;
    QString event_note;
    QString deadline;
    QString status;

    bool operator==(const NoteEventRecord&) const = default;
};

std::size_t qHash(const NoteEventRecord& record, std::size_t seed = 0) noexcept;

// The five values of a note that a user edits; the table sets the ID and the
// entry time.
struct NoteEventValues {
    QString main_category;
    QString subcategory;
    QString event_note;
    QString deadline;
    QString status;

    bool operator==(const NoteEventValues&) const = default;
};

class NotesEventsRepository {
public:
    explicit NotesEventsRepository(Database& database) : database(database) {}

    // Every note, newest entry time first, then higher ID first.
    std::vector<NoteEventRecord> list_records();
    // The new note's ID; its entry time is the database's current time.
    std::int64_t insert(const NoteEventValues& values);
    // True when one row was changed; the entry time never changes.
    bool update(std::int64_t record_id, const NoteEventValues& values);
    // True when one row was deleted.
    bool delete_record(std::int64_t record_id);
    // Distinct non-blank values of "main_category", "subcategory" (under the
    // given main category; [] without a query when it is blank) or "status".
    QStringList category_values(const QString& category, const QString& main_category = {});
    // Inserts all records in one transaction, with or without their IDs; the
    // number of records given.
    std::int64_t import_records(const std::vector<NoteEventRecord>& records, PreserveIds preserve_ids);

    static NoteEventRecord _record_from_row(const Row& row);

    Database& database;
};

}  // namespace lorvan

template <>
struct std::hash<lorvan::NoteEventRecord> {
    std::size_t operator()(const lorvan::NoteEventRecord& record) const noexcept {
        return lorvan::qHash(record);
    }
};
