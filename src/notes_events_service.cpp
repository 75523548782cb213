/*
 * Applies the note rules and the lock check before handing work to the repository. Values are
 * trimmed and validated first; create and update therefore report a rule break even while locked,
 * and only then check the lock. Duplicate keys pack the trimmed fields through record_keys,
 * folding every part except the deadline, and comparisons ignore the status. Import runs in two
 * calls: preview_import checks and trims the rows and marks duplicates against the stored notes,
 * then import_entries stores the chosen records, keeping their IDs only when the table was empty.
 */
#include "notes_events_service.h"

#include "iso_dates.h"
#include "record_keys.h"
#include "security_service.h"
#include "text_rules.h"

namespace lorvan {

// The empty text is a valid status meaning none. Membership is tested after trimming and with
// exact case, so "complete" is rejected.
const QStringList NOTES_EVENTS_STATUSES = {
    QString(),
    QStringLiteral("Not Complete"),
    QStringLiteral("In Progress"),
    QStringLiteral("Complete"),
    QStringLiteral("Cancelled"),
};

const QSet<QString> INCOMPLETE_NOTES_EVENTS_STATUSES = {
    QStringLiteral("Not Complete"),
    QStringLiteral("In Progress"),
};

namespace {

using text_rules::strip;

NotesEventsService::DuplicateKey key_of(const QString& main_category, const QString& subcategory,
                                        const QString& event_note, const QString& deadline) {
    std::u16string key;
    // Reserves room for the four texts plus what record_keys::part_ends reports for four parts, so
    // the appends need no reallocation.
    key.reserve(static_cast<std::size_t>(main_category.size() + subcategory.size() + event_note.size() +
                                         deadline.size() + record_keys::part_ends(4)));
    record_keys::append_folded_part(key, strip(main_category));
    record_keys::append_folded_part(key, strip(subcategory));
    record_keys::append_folded_part(key, strip(event_note));
    // The deadline compares with case: it is a date text, not a name.
    record_keys::append_part(key, strip(deadline));
    return record_keys::to_text(key);
}

}  // namespace

void NotesEventsService::_require_unlocked() { security.require_unlocked(); }

NoteEventValues NotesEventsService::_validate_values(const NoteEventValues& values) {
    // Every field is trimmed first, so the checks below and the stored values both use trimmed
    // text.
    NoteEventValues stripped{strip(values.main_category), strip(values.subcategory), strip(values.event_note),
                             strip(values.deadline), strip(values.status)};
    QStringList missing;
    if (stripped.main_category.isEmpty()) missing.append(QStringLiteral("Main Category"));
    if (stripped.event_note.isEmpty()) missing.append(QStringLiteral("Event / Note"));
    // Both missing fields are named in one message, e.g. "Enter a value for: Main Category, Event
    // / Note."
    if (!missing.isEmpty()) {
        throw NoteEventValidationError(QStringLiteral("Enter a value for: ") +
                                       missing.join(QStringLiteral(", ")) + QLatin1Char('.'));
    }
    if (!NOTES_EVENTS_STATUSES.contains(stripped.status)) {
        throw NoteEventValidationError("Select a valid Status.");
    }
    if (!stripped.deadline.isEmpty()) {
        // The deadline is parsed only to test it. A parse failure is rethrown as the user-facing
        // sentence, with the original error attached.
        try {
            iso_dates::read_date(stripped.deadline);
        } catch (const InvalidArgument&) {
            throw NoteEventValidationError("Deadline must contain a valid date.", std::current_exception());
        }
    }
    return stripped;
}

NotesEventsService::DuplicateKey NotesEventsService::_duplicate_key(const NoteEventRecord& record) {
    return key_of(record.main_category, record.subcategory, record.event_note, record.deadline);
}

NotesEventsService::DuplicateKey NotesEventsService::_duplicate_key_from_values(
    const NoteEventValues& values) {
    return key_of(values.main_category, values.subcategory, values.event_note, values.deadline);
}

std::vector<NoteEventRecord> NotesEventsService::list_entries() {
    _require_unlocked();
    return repository.list_records();
}

std::int64_t NotesEventsService::create_entry(const NoteEventValues& values) {
    // Validation runs before the lock check.
    const NoteEventValues valid = _validate_values(values);
    _require_unlocked();
    return repository.insert(valid);
}

bool NotesEventsService::update_entry(std::int64_t record_id, const NoteEventValues& values) {
    const NoteEventValues valid = _validate_values(values);
    _require_unlocked();
    return repository.update(record_id, valid);
}

bool NotesEventsService::delete_entry(std::int64_t record_id) {
    _require_unlocked();
    return repository.delete_record(record_id);
}

// Values are not validated here; key_of trims them itself. list_entries checks the lock, and every
// stored note is compared in turn.
bool NotesEventsService::duplicate_entry_exists(const NoteEventValues& values) {
    const DuplicateKey wanted = _duplicate_key_from_values(values);
    for (const NoteEventRecord& record : list_entries()) {
        if (_duplicate_key(record) == wanted) return true;
    }
    return false;
}

QStringList NotesEventsService::category_values(const QString& category, const QString& main_category) {
    _require_unlocked();
    return repository.category_values(category, main_category);
}

NoteEventImportPreview NotesEventsService::preview_import(const std::vector<NoteEventRecord>& records) {
    _require_unlocked();
    // Each row is rebuilt from trimmed, validated values and a trimmed entry time that must read
    // as a date and time. check_rows is given the two error types a rejected row can raise.
    std::vector<NoteEventRecord> kept = import_batch::check_rows<NoteEventValidationError, InvalidArgument>(
        records, [](const NoteEventRecord& record) {
            const NoteEventValues v = _validate_values({record.main_category, record.subcategory,
                                                        record.event_note, record.deadline, record.status});
            QString entry_datetime = strip(record.entry_datetime);
            iso_dates::read_date_time(entry_datetime);
            return NoteEventRecord{record.record_id, std::move(entry_datetime),
                                   v.main_category,  v.subcategory,
                                   v.event_note,     v.deadline,
                                   v.status};
        });
    // Stored notes are read after the rows are checked, and only the kept rows are marked as
    // duplicates against them.
    const std::vector<NoteEventRecord> existing = list_entries();
    std::set<std::size_t> duplicates = import_batch::duplicate_indexes(existing, kept, &_duplicate_key);
    const auto existing_count = static_cast<std::int64_t>(existing.size());
    return NoteEventImportPreview{.records = std::move(kept),
                                  .duplicate_indexes = std::move(duplicates),
                                  .existing_count = existing_count,
                                  .preserve_ids = existing_count == 0};
}

std::int64_t NotesEventsService::import_entries(const NoteEventImportPreview& preview,
                                                SkipDuplicates skip_duplicates) {
    // The lock is checked again here, not only during the preview.
    _require_unlocked();
    return repository.import_records(import_batch::records_to_store(preview, skip_duplicates),
                                     preview.preserve_ids ? PreserveIds::Yes : PreserveIds::No);
}

}  // namespace lorvan
