#pragma once
// The one gate through which the rest of the program reads and changes
// key/value entries: trimming and validation, the lock check, display order,
// duplicate detection, the values offered to the entry form, and the CSV
// import check with the batch import. Nothing here catches an error: every
// refusal reaches the caller as the error that was raised.

#include "errors.h"
#include "import_batch.h"
#include "lorvan_repository.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace lorvan {

class SecurityService;

// Input that breaks an entry rule; the message is the sentence for the user.
LORVAN_ERROR_KIND(EntryValidationError, InvalidArgument);

// The result of checking a key/value import (see import_batch::Preview).
using ImportPreview = import_batch::Preview<LorvanRecord>;

// The five values that make two entries duplicates.
struct DuplicateCandidate {
    QString main_category;
    QString subcategory1;
    QString subcategory2;
    QString subcategory3;
    QString key;
};

class LorvanService {
public:
    // The folded main_category, subcategory1..3, key and value (nothing
    // trimmed), packed by record_keys: its code-point order is the order of
    // the six texts compared level by level.
    using SortKey = QString;
    // The trimmed and folded main_category, subcategory1..3 and key, packed by
    // record_keys: equal exactly when the five texts are.
    using DuplicateKey = QString;

    LorvanService(LorvanRepository& repository, SecurityService& security)
        : repository(repository), security(security) {}

    // All entries in display order (folded category path, key, value; stable).
    std::vector<LorvanRecord> list_entries();
    // Validates and trims, checks the lock, inserts; the new ID.
    std::int64_t create_entry(const EntryValues& values);
    // Validates and trims, checks the lock, updates; false when no entry has
    // the ID.
    bool update_entry(std::int64_t record_id, const EntryValues& values);
    // Checks the lock, deletes; false when no entry has the ID.
    bool delete_entry(std::int64_t record_id);

    // Whether a stored entry has the same trimmed, folded category path and key.
    bool duplicate_entry_exists(const DuplicateCandidate& candidate);
    // Distinct stored values of "main_category", "subcategory1",
    // "subcategory2", "subcategory3" or "status" under the given parents. No
    // lock check of its own: a locked store refuses with DatabaseLockedError.
    QStringList category_values(const QString& category, const CategoryParents& parents = {});
    // Stored keys under an entity and main category, trimmed, one per folded
    // text (the oldest entry's form), in folded order. A blank level gives []
    // before any lock check.
    QStringList key_values(const QString& main_category, const QString& subcategory1);

    // Checks and trims a batch read from a CSV file and marks its duplicates;
    // writes nothing.
    ImportPreview preview_import(const std::vector<LorvanRecord>& records);
    // Stores the previewed records in one transaction; the number stored.
    std::int64_t import_entries(const ImportPreview& preview, SkipDuplicates skip_duplicates);

    // Internal steps, shared by the operations above.
    void _require_unlocked();
    static EntryValues _validate_and_normalize(const EntryValues& values);
    static SortKey _record_sort_key(const LorvanRecord& record);
    static DuplicateKey _duplicate_key(const LorvanRecord& record);
    static void _validate_import_datetime(const QString& value, const QString& field_name);

    LorvanRepository& repository;
    SecurityService& security;
};

}  // namespace lorvan
