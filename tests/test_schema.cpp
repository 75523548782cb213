// The creation script, the triggers and the rebuild of schema versions 5 and 6.

#include "database_test_access.h"
#include "schema.h"
#include "store_fixtures.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace lorvan {
namespace {

using testing::TempDir;
using Access = DatabaseTestAccess;

// Builds a text snapshot of every schema object as type|name|sql, then every metadata pair as
// key=value, each in sorted order, so two snapshots are equal only when neither the layout nor the
// metadata changed.
QString dump_schema(Connection& c) {
    QStringList lines;
    for (const Row& row :
         c.fetch_all(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"))) {
        lines << row[0].to_text() + u'|' + row[1].to_text() + u'|' + row[2].to_text();
    }
    for (const Row& row : c.fetch_all(QStringLiteral("SELECT key, value FROM app_metadata ORDER BY key"))) {
        lines << row[0].to_text() + u'=' + row[1].to_text();
    }
    return lines.join(u'\n');
}

// Dereferences the optional row from fetch_one without a check, so it expects a schema_version row
// to exist; call it only after a script has written one.
QString version_of(Connection& c) {
    return c.fetch_one(QStringLiteral("SELECT value FROM app_metadata WHERE key = 'schema_version'"))
        ->at(0)
        .to_text();
}

// Each test gets its own fixture, so `dir` is a new temporary directory per test; `fresh` opens an
// encrypted connection on s.db inside it and runs the given script before handing the connection
// back.
class SchemaTest : public ::testing::Test {
protected:
    Connection fresh(const QString& script) {
        Connection c = Connection::open(dir / "s.db", ConnectionKind::Encrypted);
        c.executescript(script);
        return c;
    }
    TempDir dir;
};

// Runs the creation script a second time over its own result; the snapshot must not change, the
// version must read 7, and there must be exactly four triggers, the same four names listed in the
// version-four test below.
TEST_F(SchemaTest, CreationScriptIsIdempotent) {
    Connection c = fresh(SCHEMA);
    const QString once = dump_schema(c);
    c.executescript(SCHEMA);
    EXPECT_EQ(dump_schema(c), once);
    EXPECT_EQ(version_of(c), QStringLiteral("7"));
    EXPECT_EQ(c.fetch_one(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"))
                  ->at(0)
                  .to_int(),
              4);
}

// Each statement runs in table order against one store, either accepted (error is nullptr) or
// refused with an IntegrityError whose message begins with the given text; later UPDATE cases act
// on rows that earlier cases inserted.
TEST_F(SchemaTest, TriggersAndConstraintsRefuseIncompleteRows) {
    struct Case {
        const char* sql;
        const char* error;  // nullptr: accepted
    };
    const char* lorvan_message = "Entity, Main Category, Key, and Value are required.";
    const char* notes_message = "Main Category and Event / Note are required.";
    // Three spaces count as a missing value, but a lone tab (char(9)) is accepted, so the
    // required-field check treats only spaces as blank.
    const Case cases[] = {
        {"INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) VALUES ('a', 'b', 'k', '   "
         "')",
         lorvan_message},
        {"INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) VALUES ('a', 'b', NULL, "
         "'v')",
         lorvan_message},
        {"INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) VALUES ('a', 'b', 'k', "
         "char(9))",
         nullptr},
        {"UPDATE lorvan SET lv_mainCategory = ' ' WHERE lv_ID = 1", lorvan_message},
        {"UPDATE lorvan SET lv_notes = 'n'", nullptr},
        {"INSERT INTO notes_events (ne_mainCategory, ne_eventNote) VALUES ('m', '  ')", notes_message},
        {"INSERT INTO notes_events (ne_mainCategory, ne_eventNote) VALUES ('m', 'e')", nullptr},
        {"UPDATE notes_events SET ne_mainCategory = NULL", notes_message},
        {"UPDATE notes_events SET ne_status = 'Done'", "CHECK constraint failed"},
        {"INSERT INTO notes_events (ne_mainCategory, ne_eventNote, ne_status) VALUES ('m', 'e', NULL)",
         "NOT NULL constraint failed: notes_events.ne_status"},
    };
    // The single lorvan row inserted next becomes lv_ID 1, which the UPDATE case on lv_ID = 1
    // targets.
    Connection c = fresh(SCHEMA);
    c.execute(
        QStringLiteral("INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) "
                       "VALUES ('a', 'b', 'k', 'v')"));
    for (const Case& item : cases) {
        if (item.error == nullptr) {
            EXPECT_NO_THROW(c.execute(QString::fromUtf8(item.sql))) << item.sql;
            continue;
        }
        // Only an IntegrityError is caught here; a statement that runs without error is reported
        // by ADD_FAILURE, and any other exception type escapes and fails the test.
        try {
            c.execute(QString::fromUtf8(item.sql));
            ADD_FAILURE() << item.sql;
        } catch (const sqlcipher::IntegrityError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QString::fromUtf8(item.error)))
                << error.what();
            // The statement fails alone; the enclosing transaction stays open.
            EXPECT_TRUE(c.in_transaction());
        }
    }
    // Commits the accepted rows; the one surviving notes row was inserted without a status, so
    // reading back an empty string shows ne_status defaults to '' and not NULL.
    c.commit();
    EXPECT_EQ(c.fetch_one(QStringLiteral("SELECT ne_status FROM notes_events"))->at(0),
              Value(QString(QLatin1String(""))));
}

// Runs each upgrade test twice, once from schema version 5 and once from version 6 (see the
// instantiation below).
class UpgradeTest : public SchemaTest, public ::testing::WithParamInterface<int> {};

// The sample notes hold ID 3 with a NULL status and ID 7 with 'Complete'; after the upgrade the
// IDs must survive, the NULL must become '', no notes_events_schema_v* table may remain, and no
// transaction may stay open.
TEST_P(UpgradeTest, RebuildKeepsIdsAndTurnsNullStatusesIntoEmptyText) {
    const int version = GetParam();
    Connection c = fresh(testing::schema_v5_script(version) + testing::sample_notes_script());
    Access::upgrade_schema(c);
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(version_of(c), QStringLiteral("7"));
    const std::vector<Row> rows =
        c.fetch_all(QStringLiteral("SELECT ne_ID, ne_status FROM notes_events ORDER BY ne_ID"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].to_int(), 3);
    EXPECT_EQ(rows[0][1], Value(QString(QLatin1String(""))));
    EXPECT_EQ(rows[1][0].to_int(), 7);
    EXPECT_EQ(rows[1][1].to_text(), QStringLiteral("Complete"));
    EXPECT_EQ(c.fetch_one(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE "
                                         "'notes_events_schema_v%'"))
                  ->at(0)
                  .to_int(),
              0);
    // The rebuilt table refuses what version 7 refuses, and counts on from the highest ID.
    EXPECT_THROW(c.execute(QStringLiteral("INSERT INTO notes_events (ne_mainCategory, ne_eventNote, "
                                          "ne_status) VALUES ('m', 'e', 'Done')")),
                 sqlcipher::IntegrityError);
    const Cursor added = c.execute(
        QStringLiteral("INSERT INTO notes_events (ne_mainCategory, ne_eventNote) VALUES ('m', 'e')"));
    // The highest kept ID is 7, so the next insert must get 8.
    EXPECT_EQ(added.lastrowid, 8);
    EXPECT_THROW(c.execute(QStringLiteral("UPDATE notes_events SET ne_eventNote = ' '")),
                 sqlcipher::IntegrityError);
}

// The extra note has a NULL ne_entryDate, which makes the rebuild fail with an IntegrityError; the
// snapshot must then match exactly and both NULL statuses (the sample's and this row's) must still
// be there.
TEST_P(UpgradeTest, FailedRebuildLeavesTheOldLayout) {
    const int version = GetParam();
    Connection c = fresh(testing::schema_v5_script(version) + testing::sample_notes_script() +
                         QStringLiteral("INSERT INTO notes_events (ne_entryDate, ne_mainCategory, "
                                        "ne_eventNote) VALUES (NULL, 'm', 'e');"));
    const QString before = dump_schema(c);
    EXPECT_THROW(Access::upgrade_schema(c), sqlcipher::IntegrityError);
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(dump_schema(c), before);
    EXPECT_EQ(c.fetch_one(QStringLiteral("SELECT COUNT(*) FROM notes_events WHERE ne_status IS NULL"))
                  ->at(0)
                  .to_int(),
              2);
}

INSTANTIATE_TEST_SUITE_P(Versions5And6, UpgradeTest, ::testing::Values(5, 6));

// Only version texts that read as 5 or 6 trigger the rebuild; " 5 " and "+6" qualify, while "7",
// "abc", "4" or a missing row leave the table alone, and no case may throw.
TEST_F(SchemaTest, UpgradeIgnoresOtherVersionTexts) {
    struct Case {
        const char* version;  // nullptr: no version row
        bool rebuilds;
    };
    const Case cases[] = {{"7", false}, {"abc", false}, {nullptr, false},
                          {"4", false}, {" 5 ", true},  {"+6", true}};
    for (const Case& item : cases) {
        // Each case needs its own directory because all cases share one fixture and therefore one
        // `dir`.
        TempDir here;
        Connection c = Connection::open(here / "v.db", ConnectionKind::Encrypted);
        c.executescript(testing::schema_v5_script(5) + testing::sample_notes_script());
        if (item.version == nullptr) {
            c.execute(QStringLiteral("DELETE FROM app_metadata"));
        } else {
            c.execute(QStringLiteral("UPDATE app_metadata SET value = ? WHERE key = 'schema_version'"),
                      {QString::fromUtf8(item.version)});
        }
        // Commits the changed or deleted version row before upgrade_schema reads it.
        c.commit();
        EXPECT_NO_THROW(Access::upgrade_schema(c)) << (item.version ? item.version : "none");
        // The sample notes hold a NULL status, so a count of zero NULL statuses means the rebuild
        // ran.
        const bool rebuilt =
            c.fetch_one(QStringLiteral("SELECT COUNT(*) FROM notes_events WHERE ne_status IS NULL"))
                ->at(0)
                .to_int() == 0;
        EXPECT_EQ(rebuilt, item.rebuilds) << (item.version ? item.version : "none");
    }
}

// A version-four store needs no rebuild; the creation script run afterwards must add notes_events
// and all four triggers, set version 7, and keep the two sample entries.
TEST_F(SchemaTest, VersionFourGainsNotesAndTriggersFromTheCreationScript) {
    Connection c = fresh(testing::schema_v4_script() + testing::sample_entries_script());
    Access::upgrade_schema(c);  // nothing to rebuild
    c.executescript(SCHEMA);
    EXPECT_EQ(version_of(c), QStringLiteral("7"));
    QStringList names;
    for (const Row& row :
         c.fetch_all(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'trigger') "
                                    "AND name NOT LIKE 'sqlite_%' ORDER BY name"))) {
        names << row[0].to_text();
    }
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("app_metadata"), QStringLiteral("lorvan"),
                           QStringLiteral("lorvan_required_fields_insert"),
                           QStringLiteral("lorvan_required_fields_update"), QStringLiteral("notes_events"),
                           QStringLiteral("notes_events_required_fields_insert"),
                           QStringLiteral("notes_events_required_fields_update")}));
    EXPECT_EQ(c.fetch_one(QStringLiteral("SELECT COUNT(*) FROM lorvan"))->at(0).to_int(), 2);
}

}  // namespace
}  // namespace lorvan
