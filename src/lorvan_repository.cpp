/*
 * Holds every SQL statement for table lorvan and runs them through the shared Database. Fixed
 * statements cover listing, insert, update, delete and the two import forms; the query for
 * distinct category values is assembled at run time. Outgoing values travel as positional Params,
 * whose order must match the placeholders, and empty optional texts are written as NULL. Incoming
 * rows become LorvanRecord through column positions resolved from a row and the listing's column
 * names. Writes run inside database.connect and report success by the affected row count or the
 * new row ID.
 */
#include "lorvan_repository.h"

#include "errors.h"
#include "record_columns.h"
#include "sqlite_helper.h"
#include "text_rules.h"

namespace lorvan {

namespace {

// The rows are ordered by the four category levels under SQLite's NOCASE, which folds only ASCII
// letters, so levels that differ in other letters may arrive in an order list_entries still has to
// correct.
const QString kListRecords = QStringLiteral(
    "SELECT lv_ID, lv_mainCategory, lv_subCategory1, lv_subCategory2, lv_subCategory3, lv_key, lv_value, "
    "lv_notes, lv_created, lv_updated, lv_status FROM lorvan "
    "ORDER BY lv_mainCategory COLLATE NOCASE, lv_subCategory1 COLLATE NOCASE, "
    "lv_subCategory2 COLLATE NOCASE, lv_subCategory3 COLLATE NOCASE");

// The eight placeholders take entry_params in order, with the status last; both times come from
// the database clock, so callers never supply them.
const QString kInsert = QStringLiteral(
    "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_subCategory2, lv_subCategory3, lv_key, "
    "lv_value, "
    "lv_notes, lv_created, lv_updated, lv_status) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, ?)");

// The eight values come in kInsert's order, then the record ID as a ninth parameter for the WHERE
// clause; lv_created is left untouched.
const QString kUpdate = QStringLiteral(
    "UPDATE lorvan SET lv_mainCategory = ?, lv_subCategory1 = ?, lv_subCategory2 = ?, lv_subCategory3 = ?, "
    "lv_key = ?, lv_value = ?, lv_notes = ?, lv_updated = CURRENT_TIMESTAMP, lv_status = ? WHERE lv_ID = ?");

const QString kDelete = QStringLiteral("DELETE FROM lorvan WHERE lv_ID = ?");

// Keys are matched by entity and main category without ASCII case, and a NULL or space-only key is
// left out; ID order lets the service keep the first of keys that fold alike.
const QString kKeyValues = QStringLiteral(
    "SELECT lv_key FROM lorvan WHERE lv_mainCategory = ? COLLATE NOCASE AND lv_subCategory1 = ? COLLATE "
    "NOCASE "
    "AND TRIM(COALESCE(lv_key, '')) <> '' ORDER BY lv_ID");

const QString kImportColumns = QStringLiteral(
    "lv_mainCategory, lv_subCategory1, lv_subCategory2, lv_subCategory3, lv_key, lv_value, lv_notes, "
    "lv_created, lv_updated, lv_status");
const QString kImport = QStringLiteral("INSERT INTO lorvan (") + kImportColumns +
                        QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
// Like kImport but with lv_ID first and eleven placeholders, for when stored IDs are kept.
const QString kImportWithIds = QStringLiteral("INSERT INTO lorvan (lv_ID, ") + kImportColumns +
                               QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// The eight values in statement order; the optional levels and the notes go
// to the table as NULL when empty, the status as it is.
Params entry_params(const EntryValues& v) {
    using record_columns::null_if_empty;
    return {v.main_category, v.subcategory1, null_if_empty(v.subcategory2), null_if_empty(v.subcategory3),
            v.key,           v.value,        null_if_empty(v.notes),        v.status};
}

bool is_blank(const QString& text) { return text_rules::strip(text).isEmpty(); }

// One parent level: the SQL column it compares and the CategoryParents member that holds the
// wanted value, read through a pointer to member.
struct ParentFilter {
    const char* column;
    QString CategoryParents::*argument;
};

// The parent levels each category is filtered by, in level order.
std::vector<ParentFilter> parent_filters(const QString& category) {
    const ParentFilter main{"lv_mainCategory", &CategoryParents::main_category};
    const ParentFilter sub1{"lv_subCategory1", &CategoryParents::subcategory1};
    const ParentFilter sub2{"lv_subCategory2", &CategoryParents::subcategory2};
    // Each level is filtered by every level above it, and the status only by entity and main
    // category; the entity and any unknown name get no filter.
    if (category == u"subcategory1") return {main};
    if (category == u"subcategory2") return {main, sub1};
    if (category == u"subcategory3") return {main, sub1, sub2};
    if (category == u"status") return {main, sub1};
    return {};
}

// The listing's columns, in the record's field order.
constexpr std::array<QStringView, 11> kListingColumns = {
    u"lv_ID",    u"lv_mainCategory", u"lv_subCategory1", u"lv_subCategory2", u"lv_subCategory3", u"lv_key",
    u"lv_value", u"lv_notes",        u"lv_created",      u"lv_updated",      u"lv_status"};
using ListingColumns = record_columns::Positions<kListingColumns.size()>;

// Reads fields by their index into kListingColumns, so these indexes must follow that array; the
// two times go through date_text rather than text.
LorvanRecord record_from(const Row& row, const ListingColumns& column) {
    using record_columns::date_text;
    using record_columns::text;
    return LorvanRecord{
        .record_id = column(row, 0).to_int(),
        .main_category = text(column(row, 1)),
        .subcategory1 = text(column(row, 2)),
        .subcategory2 = text(column(row, 3)),
        .subcategory3 = text(column(row, 4)),
        .key = text(column(row, 5)),
        .value = text(column(row, 6)),
        .notes = text(column(row, 7)),
        .created = date_text(column(row, 8)),
        .updated = date_text(column(row, 9)),
        .status = text(column(row, 10)),
    };
}

}  // namespace

// These are the only column names list_category_values writes into its SQL text, since a column
// name cannot be a bound parameter; an unknown category is refused before any query.
const std::vector<std::pair<QString, QString>> LorvanRepository::CATEGORY_COLUMNS = {
    {QStringLiteral("main_category"), QStringLiteral("lv_mainCategory")},
    {QStringLiteral("subcategory1"), QStringLiteral("lv_subCategory1")},
    {QStringLiteral("subcategory2"), QStringLiteral("lv_subCategory2")},
    {QStringLiteral("subcategory3"), QStringLiteral("lv_subCategory3")},
    {QStringLiteral("status"), QStringLiteral("lv_status")},
};

std::vector<LorvanRecord> LorvanRepository::list_records() {
    const std::vector<Row> rows = database.fetch_all(kListRecords);
    std::vector<LorvanRecord> records;
    if (rows.empty()) return records;
    // The positions are resolved once from the first row and reused for every row, because every
    // row of one query has the same columns; an empty result returns before this, as there is no
    // first row.
    const ListingColumns columns(rows.front(), kListingColumns);
    records.reserve(rows.size());
    for (const Row& row : rows) records.push_back(record_from(row, columns));
    return records;
}

std::int64_t LorvanRepository::insert(const EntryValues& values) {
    return database.connect([&](Connection& connection) {
        const Cursor cursor = connection.execute(kInsert, entry_params(values));
        // A successful INSERT into an AUTOINCREMENT table always yields a
        // positive row ID; anything else means the database reported none.
        if (cursor.lastrowid <= 0) throw RuntimeError("SQLite did not return the new record ID.");
        return cursor.lastrowid;
    });
}

bool LorvanRepository::update(std::int64_t record_id, const EntryValues& values) {
    Params params = entry_params(values);
    params.emplace_back(record_id);
    // A count of one means the ID existed; an unknown ID changes nothing and gives false, not an
    // error.
    return database.connect(
        [&](Connection& connection) { return connection.execute(kUpdate, params).rowcount == 1; });
}

bool LorvanRepository::delete_record(std::int64_t record_id) {
    return database.connect(
        [&](Connection& connection) { return connection.execute(kDelete, {record_id}).rowcount == 1; });
}

QStringList LorvanRepository::list_category_values(const QString& category, const CategoryParents& parents) {
    const QString* column = nullptr;
    for (const auto& [name, column_name] : CATEGORY_COLUMNS) {
        if (name == category) column = &column_name;
    }
    if (column == nullptr) throw InvalidArgument(QStringLiteral("Unknown category field: ") + category);

    std::vector<ParentFilter> filters = parent_filters(category);
    if (category == u"status") {
        // The status is offered under whatever levels are chosen so far.
        std::erase_if(filters, [&](const ParentFilter& f) { return is_blank(parents.*(f.argument)); });
    }
    Params params;
    // The asked column must be non-blank, and each parent adds a NOCASE equality with its stripped
    // value. Example: subcategory2 under Home and Bank adds conditions on lv_mainCategory and
    // lv_subCategory1 with those two parameters.
    QString conditions = QStringLiteral("TRIM(COALESCE(%1, '')) <> ''").arg(*column);
    for (const ParentFilter& filter : filters) {
        const QString& value = parents.*(filter.argument);
        // A blank required parent yields an empty list before any query; for the status this
        // cannot happen, because blank parents were removed above.
        if (is_blank(value)) return {};
        conditions += QStringLiteral(" AND %1 = ? COLLATE NOCASE").arg(QLatin1String(filter.column));
        params.emplace_back(text_rules::strip(value));
    }
    // Both %1 take the column through the two-argument arg, and %2 takes the conditions.
    const QString query =
        QStringLiteral("SELECT DISTINCT %1 AS category_value FROM lorvan WHERE %2 ORDER BY %1 COLLATE NOCASE")
            .arg(*column, conditions);
    QStringList values;
    for (const Row& row : database.fetch_all(query, params)) values.append(row[u"category_value"].to_text());
    return values;
}

QStringList LorvanRepository::list_key_values(const QString& main_category, const QString& subcategory1) {
    // Stored keys come back untrimmed and possibly repeated; the service trims and deduplicates
    // them.
    if (is_blank(main_category) || is_blank(subcategory1)) return {};
    QStringList keys;
    for (const Row& row : database.fetch_all(
             kKeyValues, {text_rules::strip(main_category), text_rules::strip(subcategory1)})) {
        keys.append(row[u"lv_key"].to_text());
    }
    return keys;
}

std::int64_t LorvanRepository::import_records(const std::vector<LorvanRecord>& records,
                                              PreserveIds preserve_ids) {
    const bool with_ids = preserve_ids == PreserveIds::Yes;
    return import_batch::insert_all(database, with_ids ? kImportWithIds : kImport, records,
                                    [with_ids](const LorvanRecord& r, Params& params) {
                                        using record_columns::null_if_empty;
                                        // The record ID goes first only with IDs, matching the
                                        // extra leading placeholder of kImportWithIds.
                                        if (with_ids) params.emplace_back(r.record_id);
                                        params.emplace_back(r.main_category);
                                        params.emplace_back(r.subcategory1);
                                        params.push_back(null_if_empty(r.subcategory2));
                                        params.push_back(null_if_empty(r.subcategory3));
                                        params.emplace_back(r.key);
                                        params.emplace_back(r.value);
                                        params.push_back(null_if_empty(r.notes));
                                        // Unlike entry_params, empty times and an empty status go
                                        // to the table as NULL here.
                                        params.push_back(null_if_empty(r.created));
                                        params.push_back(null_if_empty(r.updated));
                                        params.push_back(null_if_empty(r.status));
                                    });
}

LorvanRecord LorvanRepository::_record_from_row(const Row& row) {
    // Resolves column positions from this single row on each call, where list_records resolves
    // them once per listing.
    return record_from(row, ListingColumns(row, kListingColumns));
}

}  // namespace lorvan
