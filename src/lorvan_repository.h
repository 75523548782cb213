#pragma once
// The key/value entry record and the only code that reads or writes table
// `lorvan`. The repository decides nothing about values: trimming, validation
// and the lock check belong to LorvanService. It catches no error.

#include "import_batch.h"
#include "sql_connection.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace lorvan {

class Database;

// One key/value entry. A missing text is the empty text.
struct LorvanRecord {
    std::int64_t record_id;
    QString main_category;  // "Entity"
    QString subcategory1;   // "Main Category"
    QString subcategory2;   // "Sub Category"
    QString subcategory3;   // "Sub Category 2"
    QString key;
    QString value;
    QString notes;
    QString created;
    QString updated;
    QString status;

    bool operator==(const LorvanRecord&) const = default;
};

// The eight values of an entry that a user edits; the database sets the ID and
// the two times.
struct EntryValues {
    QString main_category;
    QString subcategory1;
    QString subcategory2;
    QString subcategory3;
    QString key;
    QString value;
    QString notes;
    QString status;

    bool operator==(const EntryValues&) const = default;
};

// The parent levels under which distinct category values are asked for.
struct CategoryParents {
    QString main_category = {};
    QString subcategory1 = {};
    QString subcategory2 = {};
};

class LorvanRepository {
public:
    // Category name -> column, in level order, then the status.
    static const std::vector<std::pair<QString, QString>> CATEGORY_COLUMNS;

    explicit LorvanRepository(Database& database) : database(database) {}

    // All entries, ordered by the four category levels under NOCASE.
    std::vector<LorvanRecord> list_records();
    // The new entry's ID. Created and updated are the database's current time.
    std::int64_t insert(const EntryValues& values);
    // True when one row was changed; updated becomes the current time.
    bool update(std::int64_t record_id, const EntryValues& values);
    // True when one row was deleted.
    bool delete_record(std::int64_t record_id);

    // Distinct non-blank values of one category under its parent levels; a
    // blank required parent gives an empty list without touching the store.
    QStringList list_category_values(const QString& category, const CategoryParents& parents = {});
    // Non-blank keys under an entity and main category, one per row, in ID
    // order; empty without a query when either is blank.
    QStringList list_key_values(const QString& main_category, const QString& subcategory1);

    // Inserts all records in one transaction, with or without their IDs; the
    // number of records given.
    std::int64_t import_records(const std::vector<LorvanRecord>& records, PreserveIds preserve_ids);

    static LorvanRecord _record_from_row(const Row& row);

    Database& database;
};

}  // namespace lorvan
