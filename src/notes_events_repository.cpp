/*
 * Holds fixed SQL texts for listing, writing, deleting, reading distinct category values and bulk
 * import of notes_events rows, and sends them through the shared Database. Reads use fetch_all;
 * writes run inside a connect callback and report success through the statement's row count or new
 * row ID. A listing resolves column positions once from its first row with ListingColumns and
 * reuses them for every row. Import leaves the transaction and per-record loop to
 * import_batch::insert_all and supplies a lambda that fills each record's parameters.
 */
#include "notes_events_repository.h"

#include "errors.h"
#include "record_columns.h"
#include "sqlite_helper.h"
#include "text_rules.h"

namespace lorvan {

namespace {

// Equal entry times fall back to the higher ID, so the order stays fixed even when times match.
const QString kListRecords = QStringLiteral(
    "SELECT ne_ID, ne_entryDate, ne_mainCategory, ne_subCategory, ne_eventNote, ne_deadline, ne_status "
    "FROM notes_events ORDER BY ne_entryDate DESC, ne_ID DESC");

// The ID and entry date are left out, so the table supplies them.
const QString kInsert = QStringLiteral(
    "INSERT INTO notes_events ( ne_mainCategory, ne_subCategory, ne_eventNote, ne_deadline, ne_status ) "
    "VALUES (?, ?, ?, ?, ?)");

// The five values come first and the ID last; update appends the ID to note_params to match.
const QString kUpdate = QStringLiteral(
    "UPDATE notes_events SET ne_mainCategory = ?, ne_subCategory = ?, ne_eventNote = ?, ne_deadline = ?, "
    "ne_status = ? WHERE ne_ID = ?");

const QString kDelete = QStringLiteral("DELETE FROM notes_events WHERE ne_ID = ?");

// Values that are NULL or only spaces are excluded by TRIM(COALESCE(...)), and the result is
// sorted ignoring ASCII case.
const QString kMainCategories = QStringLiteral(
    "SELECT DISTINCT ne_mainCategory AS category_value FROM notes_events "
    "WHERE TRIM(COALESCE(ne_mainCategory, '')) <> '' ORDER BY ne_mainCategory COLLATE NOCASE");
// The collation on the bound parameter makes the parent match ignore ASCII case, so "work" finds
// sub categories stored under "Work".
const QString kSubcategories = QStringLiteral(
    "SELECT DISTINCT ne_subCategory AS category_value FROM notes_events "
    "WHERE TRIM(COALESCE(ne_subCategory, '')) <> '' AND ne_mainCategory = ? COLLATE NOCASE "
    "ORDER BY ne_subCategory COLLATE NOCASE");
const QString kStatuses = QStringLiteral(
    "SELECT DISTINCT ne_status AS category_value FROM notes_events "
    "WHERE TRIM(COALESCE(ne_status, '')) <> '' ORDER BY ne_status COLLATE NOCASE");

// Without IDs the table assigns new ones; the entry date is still taken from the record.
const QString kImport = QStringLiteral(
    "INSERT INTO notes_events ( ne_entryDate, ne_mainCategory, ne_subCategory, ne_eventNote, ne_deadline, "
    "ne_status ) VALUES (?, ?, ?, ?, ?, ?)");
// Keeps each record's own ID; chosen only when preserve_ids is Yes.
const QString kImportWithIds = QStringLiteral(
    "INSERT INTO notes_events ( ne_ID, ne_entryDate, ne_mainCategory, ne_subCategory, ne_eventNote, "
    "ne_deadline, ne_status ) VALUES (?, ?, ?, ?, ?, ?, ?)");

// The five values in statement order; the sub category and the deadline go to
// the table as NULL when empty, the status always as text.
Params note_params(const NoteEventValues& v) {
    using record_columns::null_if_empty;
    // The order matches kInsert and the first five placeholders of kUpdate.
    return {v.main_category, null_if_empty(v.subcategory), v.event_note, null_if_empty(v.deadline), v.status};
}

// The listing's columns, in the record's field order.
constexpr std::array<QStringView, 7> kListingColumns = {
    u"ne_ID",        u"ne_entryDate", u"ne_mainCategory", u"ne_subCategory",
    u"ne_eventNote", u"ne_deadline",  u"ne_status"};
using ListingColumns = record_columns::Positions<kListingColumns.size()>;

// Column indexes follow kListingColumns; the two date columns go through date_text, and the other
// text columns go through text.
NoteEventRecord record_from(const Row& row, const ListingColumns& column) {
    using record_columns::date_text;
    using record_columns::text;
    return NoteEventRecord{
        .record_id = column(row, 0).to_int(),
        .entry_datetime = date_text(column(row, 1)),
        .main_category = text(column(row, 2)),
        .subcategory = text(column(row, 3)),
        .event_note = text(column(row, 4)),
        .deadline = date_text(column(row, 5)),
        .status = text(column(row, 6)),
    };
}

}  // namespace

// Hashes all seven fields, the same fields the defaulted operator== compares, so equal records
// hash equally.
std::size_t qHash(const NoteEventRecord& record, std::size_t seed) noexcept {
    return qHashMulti(seed, record.record_id, record.entry_datetime, record.main_category, record.subcategory,
                      record.event_note, record.deadline, record.status);
}

std::vector<NoteEventRecord> NotesEventsRepository::list_records() {
    const std::vector<Row> rows = database.fetch_all(kListRecords);
    std::vector<NoteEventRecord> records;
    // Returns early because column positions are read from the first row, and an empty result has
    // none.
    if (rows.empty()) return records;
    const ListingColumns columns(rows.front(), kListingColumns);
    records.reserve(rows.size());
    for (const Row& row : rows) records.push_back(record_from(row, columns));
    return records;
}

std::int64_t NotesEventsRepository::insert(const NoteEventValues& values) {
    return database.connect([&](Connection& connection) {
        const Cursor cursor = connection.execute(kInsert, note_params(values));
        // A successful INSERT into an AUTOINCREMENT table always yields a
        // positive row ID; anything else means the database reported none.
        if (cursor.lastrowid <= 0) throw RuntimeError("SQLite did not return the new event ID.");
        return cursor.lastrowid;
    });
}

bool NotesEventsRepository::update(std::int64_t record_id, const NoteEventValues& values) {
    Params params = note_params(values);
    params.emplace_back(record_id);
    // A missing ID changes zero rows, so the result is false rather than an error.
    return database.connect(
        [&](Connection& connection) { return connection.execute(kUpdate, params).rowcount == 1; });
}

bool NotesEventsRepository::delete_record(std::int64_t record_id) {
    return database.connect(
        [&](Connection& connection) { return connection.execute(kDelete, {record_id}).rowcount == 1; });
}

QStringList NotesEventsRepository::category_values(const QString& category, const QString& main_category) {
    const QString* query = nullptr;
    Params params;
    // The category name picks one of three queries; any other name throws InvalidArgument.
    if (category == u"main_category") {
        query = &kMainCategories;
    } else if (category == u"subcategory") {
        QString parent = text_rules::strip(main_category);
        // A parent that is blank after trimming returns an empty list without running a query; the
        // trimmed text is what gets bound.
        if (parent.isEmpty()) return {};
        query = &kSubcategories;
        params.emplace_back(std::move(parent));
    } else if (category == u"status") {
        query = &kStatuses;
    } else {
        throw InvalidArgument(QStringLiteral("Unknown Notes and Events category: ") + category);
    }
    QStringList values;
    // All three queries alias their column as category_value, so one read serves each case.
    for (const Row& row : database.fetch_all(*query, params)) values.append(row[u"category_value"].to_text());
    return values;
}

std::int64_t NotesEventsRepository::import_records(const std::vector<NoteEventRecord>& records,
                                                   PreserveIds preserve_ids) {
    const bool with_ids = preserve_ids == PreserveIds::Yes;
    // with_ids chooses both the statement and whether the lambda pushes the ID first, keeping the
    // parameter count equal to the placeholders: 7 with IDs, 6 without.
    return import_batch::insert_all(database, with_ids ? kImportWithIds : kImport, records,
                                    [with_ids](const NoteEventRecord& r, Params& params) {
                                        using record_columns::null_if_empty;
                                        if (with_ids) params.emplace_back(r.record_id);
                                        params.emplace_back(r.entry_datetime);
                                        params.emplace_back(r.main_category);
                                        params.push_back(null_if_empty(r.subcategory));
                                        params.emplace_back(r.event_note);
                                        params.push_back(null_if_empty(r.deadline));
                                        params.emplace_back(r.status);
                                    });
}

NoteEventRecord NotesEventsRepository::_record_from_row(const Row& row) {
    // Builds the column positions from this row itself, for callers that hold a single row.
    return record_from(row, ListingColumns(row, kListingColumns));
}

}  // namespace lorvan
