/*
 * Tests the notes-and-events repository against a real RecordStore database: how rows are stored,
 * ordered, read back and refused. The fixture works through the repository reference, but it also
 * uses store.database with raw SQL, either to force a stored value such as the entry time or to
 * ask SQLite for a column's storage class. Helpers build value sets for insert and update, and
 * full records for import_records, whose PreserveIds argument decides whether the given IDs are
 * kept. Locking the store partway through a test shows which calls still answer without the
 * database.
 */
#include "notes_events_repository.h"

#include "errors.h"
#include "record_store.h"
#include "sql_connection.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unordered_set>

namespace lorvan {
namespace {

using testing::RecordStore;

// Leaves subcategory and deadline empty, so tests can see how empty optional text is stored.
NoteEventValues note(const QString& main, const QString& text, const QString& status = {}) {
    return NoteEventValues{
        .main_category = main, .subcategory = {}, .event_note = text, .deadline = {}, .status = status};
}

// Passes the ID and entry time through verbatim, fixes the main category to Work and defaults the
// note to one letter, so the record passes the required-field rule.
NoteEventRecord imported(std::int64_t id, const QString& entry_datetime,
                         const QString& text = QStringLiteral("n")) {
    return NoteEventRecord{id, entry_datetime, "Work", "", text, "", ""};
}

class NotesEventsRepositoryTest : public ::testing::Test {
protected:
    std::vector<std::int64_t> listed_ids() {
        std::vector<std::int64_t> ids;
        for (const NoteEventRecord& r : repo.list_records()) ids.push_back(r.record_id);
        return ids;
    }
    // Returns SQLite's typeof() for one column of one row, to tell NULL, text and integer storage
    // apart; the column name is spliced into the SQL, so only fixed names from these tests go
    // here.
    QString type_of(const QString& column, std::int64_t id) {
        return store.database
            .fetch_one("SELECT typeof(" + column + ") FROM notes_events WHERE ne_ID = ?", {id})
            ->at(0)
            .to_text();
    }

    RecordStore store;
    // Declared after store so the store is built first; the reference points into it and lives
    // only as long as the fixture.
    NotesEventsRepository& repo = store.notes_repository;
};

TEST(NoteEventRecordTest, EqualityAndHashCoverEveryField) {
    const NoteEventRecord base{1, "2024-01-01 10:00:00", "Work", "", "call", "", ""};
    EXPECT_EQ(base, (NoteEventRecord{1, "2024-01-01 10:00:00", "Work", "", "call", "", ""}));
    EXPECT_EQ(qHash(base), qHash(NoteEventRecord(base)));
    // Each of the seven copies changes one field, so every field must take part in both equality
    // and the hash; a field left out of either would make some copy equal base or fail to insert
    // into the set.
    std::vector<NoteEventRecord> variants(7, base);
    variants[0].record_id = 2;
    variants[1].entry_datetime = "x";
    variants[2].main_category = "x";
    variants[3].subcategory = "x";
    variants[4].event_note = "x";
    variants[5].deadline = "x";
    variants[6].status = "Complete";
    std::unordered_set<NoteEventRecord> set{base};
    for (const NoteEventRecord& v : variants) {
        EXPECT_NE(v, base);
        EXPECT_TRUE(set.insert(v).second);
    }
}

TEST_F(NotesEventsRepositoryTest, EmptyTable) {
    EXPECT_TRUE(repo.list_records().empty());
    for (const char* category : {"main_category", "subcategory", "status"}) {
        EXPECT_EQ(repo.category_values(category, "Work"), QStringList{}) << category;
    }
}

TEST_F(NotesEventsRepositoryTest, InsertMapsEmptyOptionalTextsToNullAndStampsTheEntryTime) {
    const std::int64_t id = repo.insert(note("Work", "call", ""));
    // Empty subcategory and deadline become NULL while an empty status stays empty text;
    // list_records turns both back into empty strings.
    EXPECT_EQ(type_of("ne_subCategory", id), "null");
    EXPECT_EQ(type_of("ne_deadline", id), "null");
    EXPECT_EQ(type_of("ne_status", id), "text");
    const NoteEventRecord stored = repo.list_records().at(0);
    EXPECT_EQ(stored.subcategory, "");
    EXPECT_EQ(stored.deadline, "");
    EXPECT_EQ(stored.status, "");
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(stored.entry_datetime)
                    .hasMatch())
        << stored.entry_datetime.toStdString();
}

TEST_F(NotesEventsRepositoryTest, UpdateKeepsTheEntryTimeAndMissingIdsAnswerFalse) {
    const std::int64_t id = repo.insert(note("Work", "call"));
    store.database.execute("UPDATE notes_events SET ne_entryDate = '2000-01-01 00:00:00'");
    EXPECT_TRUE(repo.update(id, note("Work", "call")));
    EXPECT_EQ(repo.list_records().at(0).entry_datetime, "2000-01-01 00:00:00");
    // No row is touched, so the required-field trigger does not fire.
    EXPECT_FALSE(repo.update(id + 1, note("", "")));
    EXPECT_FALSE(repo.delete_record(id + 1));
    EXPECT_TRUE(repo.delete_record(id));
    EXPECT_EQ(store.count("notes_events"), 0);
}

TEST_F(NotesEventsRepositoryTest, TableRulesRefuseBadRows) {
    // A main category of only blanks counts as missing; the message checked below is the table
    // rule's own text.
    EXPECT_THROW(repo.insert(note("  ", "call")), sqlcipher::DatabaseError);
    try {
        repo.insert(note("Work", ""));
        FAIL() << "no error";
    } catch (const sqlcipher::DatabaseError& error) {
        EXPECT_STREQ(error.what(), "Main Category and Event / Note are required.");
    }
    // The table treats status case-sensitively, so lowercase complete is an integrity error; none
    // of the three refused inserts leaves a row.
    EXPECT_THROW(repo.insert(note("Work", "call", "complete")), sqlcipher::IntegrityError);
    EXPECT_EQ(store.count("notes_events"), 0);
}

TEST_F(NotesEventsRepositoryTest, NewestFirstByStoredTextThenHigherId) {
    // Trace: text sorts descending, so 2024-05-01T09 leads, then the two 2024-05-01 23:00 rows
    // with ID 3 before 1, then 2023-12-31; the eight-digit values are stored as integers, which
    // come after all text, and 20240115 beats 10105.
    repo.import_records({imported(1, "2024-05-01 23:00:00"), imported(2, "2024-05-01T09:00:00"),
                         imported(3, "2024-05-01 23:00:00"), imported(4, "00010105"), imported(5, "20240115"),
                         imported(6, "2023-12-31 00:00:00")},
                        PreserveIds::Yes);
    // "T" sorts after the blank; entry times held as numbers come last.
    EXPECT_EQ(listed_ids(), (std::vector<std::int64_t>{2, 3, 1, 6, 5, 4}));
}

TEST_F(NotesEventsRepositoryTest, EightDigitDatesReadBackWithTheirZeros) {
    // The eight-digit values are stored as integers, which would drop the leading zeros; the
    // repository pads entry time and deadline back to eight digits.
    NoteEventRecord record = imported(1, "00010105");
    record.deadline = "00990101";
    repo.import_records({record, imported(2, "20240115")}, PreserveIds::Yes);
    EXPECT_EQ(type_of("ne_entryDate", 1), "integer");
    EXPECT_EQ(type_of("ne_deadline", 1), "integer");
    const std::vector<NoteEventRecord> records = repo.list_records();
    EXPECT_EQ(records.at(0).entry_datetime, "20240115");
    EXPECT_EQ(records.at(1).entry_datetime, "00010105");
    EXPECT_EQ(records.at(1).deadline, "00990101");
}

TEST_F(NotesEventsRepositoryTest, CategoryValues) {
    const auto add = [&](const char* main, const char* sub, const char* status) {
        NoteEventValues v = note(main, "text", status);
        v.subcategory = sub;
        repo.insert(v);
    };
    add("Work", "Home", "Not Complete");
    add("work", "home", "");
    add("WORK", "Office", "Complete");
    add("Private", "\t", "In Progress");
    add(" Work ", "Garden", "Cancelled");
    add("Zoo", "   ", "Complete");

    struct Case {
        const char* category;
        const char* main_category;
        QStringList expected;
    };
    // The argument is trimmed and matched without case, but stored main categories are not
    // trimmed, so the " Work " row and its Garden stay out; a tab subcategory is returned, a blank
    // argument returns nothing, and status ignores the main category and drops the empty status.
    const Case cases[] = {
        {"subcategory", " work ", {"Home", "home", "Office"}},
        {"subcategory", "Private", {"\t"}},
        {"subcategory", "   ", {}},
        {"status", "ignored", {"Cancelled", "Complete", "In Progress", "Not Complete"}},
    };
    for (const Case& c : cases) {
        QStringList got = repo.category_values(c.category, c.main_category);
        if (c.expected.size() == 3)
            std::sort(got.begin(), got.begin() + 2);  // NOCASE ties: the database's order
        EXPECT_EQ(got, c.expected) << c.category << " " << c.main_category;
    }
    EXPECT_EQ(repo.category_values("main_category").size(),
              6);  // DISTINCT is exact: " Work " and WORK both stay

    // Once the store is locked, a blank main category and an empty import still answer without the
    // database, and a real lookup raises DatabaseLockedError. An unknown name is refused as
    // InvalidArgument rather than the lock error, and the name check is case-sensitive.
    store.lock();
    EXPECT_EQ(repo.category_values("subcategory", "  "), QStringList{});
    EXPECT_EQ(repo.import_records({}, PreserveIds::Yes), 0);
    EXPECT_THROW(repo.category_values("status"), DatabaseLockedError);
    try {
        repo.category_values("Status");
        FAIL() << "no error";
    } catch (const InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "Unknown Notes and Events category: Status");
    }
}

TEST_F(NotesEventsRepositoryTest, ImportIsAllOrNothingAndIdsMoveOn) {
    // The third record's empty note fails the table rule, and the first two are rolled back with
    // it.
    EXPECT_THROW(repo.import_records(
                     {imported(1, "2024-01-01"), imported(2, "2024-01-02"), imported(3, "2024-01-03", "")},
                     PreserveIds::No),
                 sqlcipher::DatabaseError);
    EXPECT_EQ(store.count("notes_events"), 0);

    // PreserveIds::Yes keeps 10 and 20, and the next plain insert takes 21, one above the largest.
    EXPECT_EQ(repo.import_records({imported(10, "2024-01-01"), imported(20, "2024-01-02")}, PreserveIds::Yes),
              2);
    EXPECT_EQ(repo.insert(note("Work", "call")), 21);
    // With PreserveIds::No the repeated ID 10 is not kept, so the record gets a new ID instead of
    // clashing, giving four rows.
    EXPECT_EQ(repo.import_records({imported(10, "2024-01-01")}, PreserveIds::No), 1);
    EXPECT_EQ(listed_ids().size(), 4u);
}

}  // namespace
}  // namespace lorvan
