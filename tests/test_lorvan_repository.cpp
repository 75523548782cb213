/*
 * Tests LorvanRepository, the SQL layer over the lorvan table, through a RecordStore fixture that
 * holds the database and the repository. Tests write through the repository, then inspect raw
 * storage with typeof() or change rows with direct SQL, so they check what is stored as well as
 * what list_records reads back. Refusals by the lock, the required-value trigger and a failing
 * import are confirmed by counting rows afterwards.
 */
#include "lorvan_repository.h"

#include "errors.h"
#include "record_store.h"
#include "sql_connection.h"

#include <gtest/gtest.h>

namespace lorvan {
namespace {

using testing::entry;
using testing::RecordStore;

class LorvanRepositoryTest : public ::testing::Test {
protected:
    // Returns SQLite's storage class for one column of one row, such as "null", "text" or
    // "integer"; the column name is spliced into the SQL because names cannot be bound, while the
    // id is bound.
    QString type_of(const QString& column, std::int64_t id) {
        return store.database.fetch_one("SELECT typeof(" + column + ") FROM lorvan WHERE lv_ID = ?", {id})
            ->at(0)
            .to_text();
    }
    // Scans list_records for the id; a missing id adds a non-fatal failure and returns an empty
    // record, so the test goes on.
    LorvanRecord record(std::int64_t id) {
        for (const LorvanRecord& r : repo.list_records()) {
            if (r.record_id == id) return r;
        }
        ADD_FAILURE() << "no record " << id;
        return {};
    }

    RecordStore store;
    // Binds to the repository inside store, which is declared first and so is constructed before
    // this reference.
    LorvanRepository& repo = store.lorvan_repository;
};

TEST_F(LorvanRepositoryTest, InsertMapsEmptyOptionalTextsToNullAndKeepsTheRest) {
    EntryValues values = entry("Bank", "Login");
    values.notes = QStringLiteral("   ");
    const std::int64_t id = repo.insert(values);

    // entry() leaves both lower levels empty, and insert stores an exactly empty optional text as
    // NULL.
    EXPECT_EQ(type_of("lv_subCategory2", id), "null");
    EXPECT_EQ(type_of("lv_subCategory3", id), "null");
    EXPECT_EQ(type_of("lv_status", id), "text");  // the empty status stays text
    EXPECT_EQ(type_of("lv_notes", id), "text");   // blanks are not empty

    // Reading back turns NULL into empty text; created and updated are filled by the store and
    // start out equal.
    const LorvanRecord stored = record(id);
    EXPECT_EQ(stored.subcategory2, "");
    EXPECT_EQ(stored.subcategory3, "");
    EXPECT_EQ(stored.notes, "   ");
    EXPECT_EQ(stored.status, "");
    EXPECT_FALSE(stored.created.isEmpty());
    EXPECT_EQ(stored.created, stored.updated);
}

TEST_F(LorvanRepositoryTest, UpdateTouchesUpdatedOnlyAndMissingIdsAnswerFalse) {
    const std::int64_t id = repo.insert(entry("Bank", "Login"));
    store.database.execute(
        "UPDATE lorvan SET lv_created = '2000-01-01 00:00:00', lv_updated = '2000-01-01 00:00:00'");

    ASSERT_TRUE(repo.update(id, entry("Bank", "Login")));  // same values: still one changed row
    const LorvanRecord stored = record(id);
    EXPECT_EQ(stored.created, "2000-01-01 00:00:00");
    EXPECT_NE(stored.updated, "2000-01-01 00:00:00");

    // An id 100 past the only row matches nothing: update and delete both return false, and the
    // row stays.
    EXPECT_FALSE(repo.update(id + 100, entry("Bank", "Login")));
    EXPECT_FALSE(repo.delete_record(id + 100));
    EXPECT_EQ(store.count("lorvan"), 1);
    EXPECT_TRUE(repo.delete_record(id));
    EXPECT_EQ(store.count("lorvan"), 0);
}

TEST_F(LorvanRepositoryTest, IdsAreNeverReused) {
    repo.insert(entry("A", "a"));
    const std::int64_t highest = repo.insert(entry("B", "b"));
    repo.delete_record(highest);
    // SQLite may hand out a deleted largest rowid again unless the table keeps a high-water mark,
    // as AUTOINCREMENT does, so the new id must stay above it.
    EXPECT_GT(repo.insert(entry("C", "c")), highest);
}

TEST_F(LorvanRepositoryTest, BlankRequiredValueIsRefusedByTheTrigger) {
    repo.insert(entry("Bank", "Login"));
    try {
        // The first row shows that the refused insert leaves existing rows in place; the trigger's
        // message reaches the caller as the error text.
        repo.insert(entry("", "Login"));
        FAIL() << "no error";
    } catch (const sqlcipher::DatabaseError& error) {
        EXPECT_STREQ(error.what(), "Entity, Main Category, Key, and Value are required.");
    }
    EXPECT_EQ(store.count("lorvan"), 1);
}

TEST_F(LorvanRepositoryTest, ListOrderIsNocaseByTheFourLevels) {
    EntryValues with_third = entry("alpha", "x");
    with_third.subcategory2 = QStringLiteral("third");
    const std::int64_t beta = repo.insert(entry("Beta", "x"));
    const std::int64_t third = repo.insert(with_third);
    const std::int64_t alpha = repo.insert(entry("alpha", "x"));

    std::vector<std::int64_t> ids;
    for (const LorvanRecord& r : repo.list_records()) ids.push_back(r.record_id);
    // Sorting ignores ASCII case, so "alpha" comes before "Beta"; of the two alpha rows, the one
    // with no subcategory2 comes before "third", since NULL sorts first.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{alpha, third, beta}));
}

TEST_F(LorvanRepositoryTest, LockedStoreRefusesBeforeAnyStatement) {
    // The lock is checked before any SQL runs, so reads and writes fail alike.
    store.lock();
    EXPECT_THROW(repo.list_records(), DatabaseLockedError);
    EXPECT_THROW(repo.insert(entry("Bank", "Login")), DatabaseLockedError);
    // Requests answered without the store give the same answer locked.
    EXPECT_EQ(repo.list_category_values("subcategory1", {.main_category = "  "}), QStringList{});
    // A blank subcategory1 also returns an empty list without using the store.
    EXPECT_EQ(repo.list_key_values("Bank", " "), QStringList{});
    // The field name is checked regardless of the lock, so an unknown name still raises
    // InvalidArgument.
    EXPECT_THROW(repo.list_category_values("Status"), InvalidArgument);
    // An empty batch imports nothing and returns 0 while locked.
    EXPECT_EQ(repo.import_records({}, PreserveIds::No), 0);
}

TEST_F(LorvanRepositoryTest, CategoryValuesFollowTheParentLevels) {
    auto add = [&](const char* main, const char* sub1, const char* sub2, const char* status) {
        EntryValues v = entry(main, sub1);
        v.subcategory2 = QString::fromUtf8(sub2);
        v.status = QString::fromUtf8(status);
        repo.insert(v);
    };
    add("Bank", "Login", "web", "Active");
    add("bank", "Card", "", "Old");
    add("Work", "Login", "vpn", "Closed");
    add("Émile", "Login", "", "   ");
    // The raw insert stores a main category padded with spaces and a tab as status, texts that
    // bypass any trimming, to show how stored and given texts are matched.
    store.database.execute(
        "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value, lv_status) "
        "VALUES (' Bank ', 'Login', 'k', 'v', '\t')");

    struct Case {
        const char* category;
        CategoryParents parents;
        QStringList expected;
    };
    // Given parents are trimmed and matched under ASCII NOCASE, but stored texts are compared as
    // they are, so " Bank " appears only when main categories are listed. A blank parent returns
    // nothing. Results are distinct values in NOCASE order; a three-space status is left out while
    // the tab is kept. Status follows only the main category and subcategory1, each only when it
    // is given.
    const Case cases[] = {
        {"main_category", {"ignored", "ignored", "ignored"}, {" Bank ", "Bank", "bank", "Work", "Émile"}},
        {"subcategory1", {" BANK ", "", ""}, {"Card", "Login"}},
        {"subcategory1", {"émile", "", ""}, {}},  // NOCASE folds ASCII only
        {"subcategory1", {" ", "", ""}, {}},
        {"subcategory2", {"Bank", "", ""}, {}},
        {"subcategory2", {"bank", "login", ""}, {"web"}},
        {"subcategory3", {"Bank", "Login", "web"}, {}},
        {"status", {"", "", ""}, {"\t", "Active", "Closed", "Old"}},
        {"status", {"", "Login", "ignored"}, {"\t", "Active", "Closed"}},
        {"status", {"Bank", "", ""}, {"Active", "Old"}},
        {"status", {"Bank", "Card", ""}, {"Old"}},
    };
    for (const Case& c : cases) {
        QStringList got = repo.list_category_values(c.category, c.parents);
        if (QString(c.category) == "main_category") {
            // Values equal under NOCASE come in an order the database chooses.
            std::sort(got.begin(), got.begin() + 3);
        }
        EXPECT_EQ(got, c.expected) << c.category << " " << c.parents.main_category.toStdString() << "/"
                                   << c.parents.subcategory1.toStdString();
    }
    try {
        // Field names are case-sensitive, so "Status" is refused with this message.
        repo.list_category_values("Status");
        FAIL() << "no error";
    } catch (const InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "Unknown category field: Status");
    }
}

TEST_F(LorvanRepositoryTest, KeyValuesComeOncePerRowInIdOrder) {
    repo.insert(entry("Bank", "Login", "user"));
    repo.insert(entry("Bank", "Other", "pin"));
    repo.insert(entry("bank", "login", "pin "));
    repo.insert(entry("Bank", "Login", "user"));
    // Given parents are trimmed and matched without ASCII case, and "Other" is left out. Each row
    // gives its key as stored, trailing space and repeats included, in insert order.
    EXPECT_EQ(repo.list_key_values(" Bank", "LOGIN "), (QStringList{"user", "pin ", "user"}));
}

// Three records out of id order, with created in three forms and every other optional text empty.
std::vector<LorvanRecord> batch() {
    const auto rec = [](std::int64_t id, const char* key, const char* created) {
        return LorvanRecord{id, "Bank", "Login", "", "", key, "v", "", created, "", ""};
    };
    return {rec(10, "a", "2024-01-15 10:00:00"), rec(20, "b", "00010105"), rec(15, "c", "20240115")};
}

TEST_F(LorvanRepositoryTest, ImportKeepsIdsWhenAskedAndStoresEmptyTextsAsNull) {
    ASSERT_EQ(repo.import_records(batch(), PreserveIds::Yes), 3);
    EXPECT_EQ(type_of("lv_updated", 10), "null");
    EXPECT_EQ(type_of("lv_status", 10), "null");
    EXPECT_EQ(type_of("lv_created", 20), "integer");  // numeric affinity of DATETIME
    EXPECT_EQ(record(20).created, "00010105");        // read back with its zeros
    EXPECT_EQ(record(15).created, "20240115");
    EXPECT_EQ(record(10).updated, "");
    // A later insert continues past the largest imported id, 20.
    EXPECT_GT(repo.insert(entry("X", "y")), 20);

    ASSERT_EQ(repo.import_records(batch(), PreserveIds::No), 3);
    // Without kept ids the same three records are added again under new ids: 3 imported, 1
    // inserted and 3 more make 7.
    EXPECT_EQ(store.count("lorvan"), 7);
}

TEST_F(LorvanRepositoryTest, ImportIsAllOrNothing) {
    repo.insert(entry("Bank", "Login"));
    std::vector<LorvanRecord> records = batch();
    records.back().key = "";
    // The trigger refuses the empty key of the last record, and the two records before it are not
    // kept either.
    EXPECT_THROW(repo.import_records(records, PreserveIds::No), sqlcipher::DatabaseError);
    records.back().key = "c";
    records.back().record_id = 10;  // clashes with the first record
    // A repeated id inside the batch breaks the uniqueness of ids and raises IntegrityError.
    EXPECT_THROW(repo.import_records(records, PreserveIds::Yes), sqlcipher::IntegrityError);
    // Both failed batches leave only the row inserted first.
    EXPECT_EQ(store.count("lorvan"), 1);
}

}  // namespace
}  // namespace lorvan
