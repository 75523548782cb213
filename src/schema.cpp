/*
 * Assembles, at program start, the SQL that creates the database and the script that rebuilds
 * notes_events of older files. The notes column list and the required-field conditions are shared,
 * so fresh and rebuilt tables get the same columns and checks. Every trigger aborts a write that
 * leaves a required column blank, and both scripts end by setting the version row.
 */
#include "schema.h"

namespace lorvan {

namespace {

// The upsert stores it quoted, so version 7 is kept as the text '7'.
const QString VERSION_TEXT = QString::number(SCHEMA_VERSION);

const QString NOTES_EVENTS_COLUMNS = QStringLiteral(R"SQL(
    ne_ID INTEGER PRIMARY KEY AUTOINCREMENT,
    ne_entryDate DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    ne_mainCategory TEXT,
    ne_subCategory TEXT,
    ne_eventNote TEXT,
    ne_deadline DATE,
    ne_status TEXT NOT NULL DEFAULT '' CHECK (
        ne_status IN ('', 'Not Complete', 'In Progress', 'Complete', 'Cancelled')
    )
)SQL");

// TRIM over COALESCE treats NULL, empty and blank-only values alike: a key of '   ' trims to ''
// and fires the trigger.
const QString LORVAN_CONDITION = QStringLiteral(
    "TRIM(COALESCE(NEW.lv_mainCategory, '')) = ''\n"
    "       OR TRIM(COALESCE(NEW.lv_subCategory1, '')) = ''\n"
    "       OR TRIM(COALESCE(NEW.lv_key, '')) = ''\n"
    "       OR TRIM(COALESCE(NEW.lv_value, '')) = ''");
const QString LORVAN_MESSAGE = QStringLiteral("Entity, Main Category, Key, and Value are required.");

const QString NOTES_CONDITION = QStringLiteral(
    "TRIM(COALESCE(NEW.ne_mainCategory, '')) = ''\n"
    "       OR TRIM(COALESCE(NEW.ne_eventNote, '')) = ''");
const QString NOTES_MESSAGE = QStringLiteral("Main Category and Event / Note are required.");

// The six-argument arg() substitutes in one pass, so a percent sign inside a condition is not read
// as another placeholder.
QString trigger(const QString& if_not_exists, const QString& name, const QString& timing,
                const QString& table, const QString& condition, const QString& message) {
    return QStringLiteral(
               "CREATE TRIGGER %1%2\n"
               "%3 ON %4\n"
               "FOR EACH ROW\n"
               "WHEN %5\n"
               "BEGIN\n"
               "    SELECT RAISE(ABORT, '%6');\n"
               "END;\n")
        .arg(if_not_exists, name, timing, table, condition, message);
}

QString notes_trigger(const QString& if_not_exists, const QString& name, const QString& timing) {
    return trigger(if_not_exists, name, timing, QStringLiteral("notes_events"), NOTES_CONDITION,
                   NOTES_MESSAGE);
}

QString lorvan_trigger(const QString& if_not_exists, const QString& name, const QString& timing) {
    return trigger(if_not_exists, name, timing, QStringLiteral("lorvan"), LORVAN_CONDITION, LORVAN_MESSAGE);
}

QString version_upsert() {
    return QStringLiteral(
               "INSERT INTO app_metadata (key, value)\n"
               "VALUES ('schema_version', '%1')\n"
               "ON CONFLICT(key) DO UPDATE SET value = excluded.value;\n")
        .arg(VERSION_TEXT);
}

// IF NOT EXISTS throughout leaves any object that already exists, with its rows, as it is.
QString build_schema() {
    const QString ine = QStringLiteral("IF NOT EXISTS ");
    QString script;
    script += QStringLiteral(
        "CREATE TABLE IF NOT EXISTS app_metadata (\n"
        "    key TEXT PRIMARY KEY,\n"
        "    value TEXT NOT NULL\n"
        ");\n\n"
        "CREATE TABLE IF NOT EXISTS lorvan (\n"
        "    lv_ID INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "    lv_mainCategory TEXT,\n"
        "    lv_subCategory1 TEXT,\n"
        "    lv_subCategory2 TEXT,\n"
        "    lv_subCategory3 TEXT,\n"
        "    lv_key TEXT,\n"
        "    lv_value TEXT,\n"
        "    lv_notes TEXT,\n"
        "    lv_created DATETIME,\n"
        "    lv_updated DATETIME,\n"
        "    lv_status CHAR\n"
        ");\n\n");
    script += QStringLiteral("CREATE TABLE IF NOT EXISTS notes_events (") + NOTES_EVENTS_COLUMNS +
              QStringLiteral(");\n\n");
    script +=
        lorvan_trigger(ine, QStringLiteral("lorvan_required_fields_insert"), QStringLiteral("BEFORE INSERT"));
    script += notes_trigger(ine, QStringLiteral("notes_events_required_fields_insert"),
                            QStringLiteral("BEFORE INSERT"));
    script += notes_trigger(ine, QStringLiteral("notes_events_required_fields_update"),
                            QStringLiteral("BEFORE UPDATE"));
    script +=
        lorvan_trigger(ine, QStringLiteral("lorvan_required_fields_update"), QStringLiteral("BEFORE UPDATE"));
    script += version_upsert();
    return script;
}

// SQLite's ALTER TABLE cannot add constraints to an existing column, so the table is renamed,
// recreated, refilled and dropped.
QString build_v5_to_current() {
    const QString old_table = QStringLiteral("notes_events_schema_v5");
    QString script;
    // IMMEDIATE takes the write lock at once, so no other writer can run between the rename and
    // the copy.
    script += QStringLiteral(
        "BEGIN IMMEDIATE;\n"
        "DROP TRIGGER IF EXISTS notes_events_required_fields_insert;\n"
        "DROP TRIGGER IF EXISTS notes_events_required_fields_update;\n");
    script += QStringLiteral("ALTER TABLE notes_events RENAME TO %1;\n").arg(old_table);
    script += QStringLiteral("CREATE TABLE notes_events (") + NOTES_EVENTS_COLUMNS + QStringLiteral(");\n");
    // Copying ne_ID keeps every row's ID; NULL statuses become '' for the NOT NULL column, and any
    // other unlisted status fails the CHECK.
    script += QStringLiteral(
                  "INSERT INTO notes_events (\n"
                  "    ne_ID, ne_entryDate, ne_mainCategory, ne_subCategory,\n"
                  "    ne_eventNote, ne_deadline, ne_status\n"
                  ")\n"
                  "SELECT ne_ID, ne_entryDate, ne_mainCategory, ne_subCategory,\n"
                  "       ne_eventNote, ne_deadline, COALESCE(ne_status, '')\n"
                  "FROM %1;\n"
                  "DROP TABLE %1;\n")
                  .arg(old_table);
    script += notes_trigger(QString(), QStringLiteral("notes_events_required_fields_insert"),
                            QStringLiteral("BEFORE INSERT"));
    script += notes_trigger(QString(), QStringLiteral("notes_events_required_fields_update"),
                            QStringLiteral("BEFORE UPDATE"));
    // The version row changes inside the same transaction, so it shows the current version only if
    // the rebuild commits.
    script += version_upsert();
    script += QStringLiteral("COMMIT;\n");
    return script;
}

}  // namespace

// Built during static initialization; they use the constants above from this same file, which are
// initialized first because they are defined first.
const QString SCHEMA = build_schema();
const QString SCHEMA_V5_TO_CURRENT = build_v5_to_current();
// The upgrade text with only the temporary table's name changed; the copy keeps
// SCHEMA_V5_TO_CURRENT itself unchanged, since replace() edits in place.
const QString SCHEMA_V6_TO_CURRENT =
    QString(SCHEMA_V5_TO_CURRENT)
        .replace(QStringLiteral("notes_events_schema_v5"), QStringLiteral("notes_events_schema_v6"));

}  // namespace lorvan
