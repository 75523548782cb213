#pragma once
// The one door through which the notes and events tab reaches its records:
// validation (required fields, the fixed status list, the deadline date), the
// lock check, duplicate detection, distinct category values, and the CSV
// import check with the batch import. Apart from reading the deadline it
// catches no error.

#include "errors.h"
#include "import_batch.h"
#include "notes_events_repository.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace lorvan {

class SecurityService;

// The valid statuses, in the order the tab offers them: "", "Not Complete",
// "In Progress", "Complete", "Cancelled".
extern const QStringList NOTES_EVENTS_STATUSES;
// The statuses of unfinished notes: "Not Complete" and "In Progress".
extern const QSet<QString> INCOMPLETE_NOTES_EVENTS_STATUSES;

// Input that breaks a note rule; the message is the sentence for the user.
LORVAN_ERROR_KIND(NoteEventValidationError, InvalidArgument);

// The result of checking a notes import (see import_batch::Preview).
using NoteEventImportPreview = import_batch::Preview<NoteEventRecord>;

class NotesEventsService {
public:
    // The trimmed and folded main category, sub category and text and the
    // trimmed deadline, packed by record_keys: equal exactly when the four are.
    using DuplicateKey = QString;

    NotesEventsService(NotesEventsRepository& repository, SecurityService& security)
        : repository(repository), security(security) {}

    // Every note, newest entry time first, then higher ID first.
    std::vector<NoteEventRecord> list_entries();
    // Validates, checks the lock, inserts; the new ID.
    std::int64_t create_entry(const NoteEventValues& values);
    // Validates, checks the lock, updates; false when no note has the ID.
    bool update_entry(std::int64_t record_id, const NoteEventValues& values);
    // Checks the lock, deletes; false when no note has the ID.
    bool delete_entry(std::int64_t record_id);
    // Whether a stored note has the same duplicate key (the status is ignored).
    bool duplicate_entry_exists(const NoteEventValues& values);
    // Distinct stored values of "main_category", "subcategory" (under
    // `main_category`) or "status".
    QStringList category_values(const QString& category, const QString& main_category = {});

    // Checks and trims a batch read from a CSV file and marks its duplicates;
    // writes nothing.
    NoteEventImportPreview preview_import(const std::vector<NoteEventRecord>& records);
    // Stores the previewed records in one transaction; the number stored.
    std::int64_t import_entries(const NoteEventImportPreview& preview, SkipDuplicates skip_duplicates);

    // Internal steps, shared by the operations above.
    void _require_unlocked();
    static NoteEventValues _validate_values(const NoteEventValues& values);
    static DuplicateKey _duplicate_key(const NoteEventRecord& record);
    static DuplicateKey _duplicate_key_from_values(const NoteEventValues& values);

    NotesEventsRepository& repository;
    SecurityService& security;
};

}  // namespace lorvan
