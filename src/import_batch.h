#pragma once
// What the CSV imports of key/value entries and of notes have in common: the
// preview value, the row-numbered check loop, duplicate marking with a hash set
// of keys, the choice of the records to store and the batch insert in one
// transaction through one prepared statement.

#include "sqlite_helper.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <set>
#include <unordered_set>
#include <vector>

namespace lorvan {

// Whether an import leaves out the records its preview marked as duplicates.
enum class SkipDuplicates : bool { No = false, Yes = true };
// Whether a batch insert stores each record under its own ID.
enum class PreserveIds : bool { No = false, Yes = true };

namespace import_batch {

// The result of checking a batch before it is imported: a snapshot of the
// moment of the check, handed back unchanged to the import.
template <class Record>
struct Preview {
    // The checked records, normalised, one per record received, in order.
    std::vector<Record> records;
    // 0-based positions in `records` of the duplicates.
    std::set<std::size_t> duplicate_indexes;
    // Records in the table when the check ran.
    std::int64_t existing_count = 0;
    // True exactly when the table was empty: the import then keeps the IDs.
    bool preserve_ids = false;

    bool operator==(const Preview&) const = default;
};

// Rows are numbered as in a CSV file whose first line is the heading.
constexpr std::int64_t kFirstRowNumber = 2;

QString row_prefix(std::int64_t row_number);

// Checks `records` in order: each ID must be positive, below the largest one
// SQLite can store (which leaves no ID for any later entry) and not repeat an
// earlier one, then `normalise(record)` returns the record to keep or throws.
// An error of kind `Caught` from `normalise` is raised again as `Raised` with
// the row number in front and the original as its cause; any other error
// passes unchanged. The first failing record ends the check.
template <class Raised, class Caught, class Record, class Normalise>
std::vector<Record> check_rows(const std::vector<Record>& records, Normalise&& normalise) {
    std::vector<Record> kept;
    kept.reserve(records.size());
    std::unordered_set<std::int64_t> seen_ids;
    seen_ids.reserve(records.size());
    std::int64_t row_number = kFirstRowNumber;
    for (const Record& record : records) {
        if (record.record_id <= 0) {
            throw Raised(row_prefix(row_number) + QStringLiteral("ID must be a positive integer."));
        }
        // A kept ID is the start of every later one: after the largest ID
        // SQLite has none left, and no entry could be added to the table again.
        if (record.record_id == std::numeric_limits<std::int64_t>::max()) {
            throw Raised(row_prefix(row_number) +
                         QStringLiteral("ID %1 is too large.").arg(record.record_id));
        }
        if (!seen_ids.insert(record.record_id).second) {
            throw Raised(row_prefix(row_number) + QStringLiteral("ID %1 is repeated.").arg(record.record_id));
        }
        try {
            kept.push_back(normalise(record));
        } catch (const Caught& error) {
            throw Raised(row_prefix(row_number) + error.message(), std::current_exception());
        }
        ++row_number;
    }
    return kept;
}

// Positions in `batch` whose key equals that of an existing record or of an
// earlier record of the batch. Each key is computed once.
template <class Record>
std::set<std::size_t> duplicate_indexes(const std::vector<Record>& existing, const std::vector<Record>& batch,
                                        QString (*key_of)(const Record&)) {
    QSet<QString> seen;
    seen.reserve(static_cast<qsizetype>(existing.size() + batch.size()));
    for (const Record& record : existing) seen.insert(key_of(record));
    std::set<std::size_t> duplicates;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const qsizetype before = seen.size();
        seen.insert(key_of(batch[i]));
        if (seen.size() == before) duplicates.insert(duplicates.end(), i);
    }
    return duplicates;
}

// The records of a preview that an import stores.
template <class Record>
std::vector<Record> records_to_store(const Preview<Record>& preview, SkipDuplicates skip_duplicates) {
    if (skip_duplicates == SkipDuplicates::No || preview.duplicate_indexes.empty()) return preview.records;
    std::vector<Record> kept;
    kept.reserve(preview.records.size() - preview.duplicate_indexes.size());
    auto duplicate = preview.duplicate_indexes.begin();
    for (std::size_t i = 0; i < preview.records.size(); ++i) {
        if (duplicate != preview.duplicate_indexes.end() && *duplicate == i) {
            ++duplicate;
            continue;
        }
        kept.push_back(preview.records[i]);
    }
    return kept;
}

// Runs `statement` once per record inside one transaction of the store, with
// the parameters `bind(record, params)` fills in. The connection prepares the
// statement once and reuses it; the first failure rolls the whole batch back.
// An empty batch touches nothing. Returns the number of records given.
template <class Record, class Bind>
std::int64_t insert_all(Database& database, const QString& statement, const std::vector<Record>& records,
                        Bind&& bind) {
    if (records.empty()) return 0;
    database.connect([&](Connection& connection) {
        Params params;
        for (const Record& record : records) {
            params.clear();
            bind(record, params);
            connection.execute(statement, params);
        }
    });
    return static_cast<std::int64_t>(records.size());
}

}  // namespace import_batch
}  // namespace lorvan
