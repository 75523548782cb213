/*
 * Tests LorvanService, the layer above LorvanRepository that trims and validates entry values,
 * checks the lock before working, orders entries for display, finds duplicates and runs CSV import
 * in two steps. preview_import checks and trims the rows and marks duplicates, and import_entries
 * then writes the preview. Each test uses a RecordStore fixture holding the database, repository
 * and service together. message_of runs a call and gives the message of the expected error type,
 * so the tests compare user-facing sentences exactly.
 */
#include "error_message.h"
#include "lorvan_service.h"

#include "errors.h"
#include "record_store.h"
#include "security_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace lorvan {
namespace {

using testing::entry;
using testing::RecordStore;

// Expected when a password exists but the store is locked.
const QString kLocked = QStringLiteral("Unlock the encryption password before accessing data.");
// Expected when no encryption password has been set.
const QString kNoPassword = QStringLiteral("Set an encryption password before storing data.");

// Builds a record in which only the id, main category, key and created vary; created defaults to
// an empty text.
LorvanRecord row(std::int64_t id, const QString& main, const QString& key, const QString& created = {}) {
    return LorvanRecord{id, main, "Login", "", "", key, "v", "", created, "", ""};
}

using lorvan::testing::message_of;

class LorvanServiceTest : public ::testing::Test {
protected:
    std::vector<std::int64_t> listed_ids() {
        std::vector<std::int64_t> ids;
        for (const LorvanRecord& r : service.list_entries()) ids.push_back(r.record_id);
        return ids;
    }
    // Gives the storage class of lv_created, to see whether a blank created was stored as NULL.
    QString type_of_created(std::int64_t id) {
        return store.database.fetch_one("SELECT typeof(lv_created) FROM lorvan WHERE lv_ID = ?", {id})
            ->at(0)
            .to_text();
    }

    RecordStore store;
    LorvanService& service = store.lorvan_service;
};

TEST_F(LorvanServiceTest, ValidationNamesEveryMissingRequiredValueInOrder) {
    struct Case {
        EntryValues values;
        const char* message;
    };
    // Missing fields are named in the order Entity, Main Category, Key, Value. Blank counts as
    // missing, and the ideographic space U+3000 and the control characters 0x1C to 0x1F count as
    // blank.
    const Case cases[] = {
        {entry("", "", "", ""), "Enter a value for: Entity, Main Category, Key, Value."},
        {entry("Bank", "Login", "   ", ""), "Enter a value for: Key, Value."},
        {entry("\u3000", "Login", "k", "v"), "Enter a value for: Entity."},
        {entry("Bank", "\x1c\x1d\x1e\x1f", "k", "v"), "Enter a value for: Main Category."},
    };
    store.lock();  // validation wins over the locked store
    for (const Case& c : cases) {
        EXPECT_EQ(message_of<EntryValidationError>([&] { service.create_entry(c.values); }), c.message);
        // update_entry validates in the same way, whatever the id.
        EXPECT_EQ(message_of<EntryValidationError>([&] { service.update_entry(1, c.values); }), c.message);
    }
}

TEST_F(LorvanServiceTest, LockCheckSentences) {
    // With no password set, the same check gives kNoPassword instead.
    RecordStore fresh(RecordStore::Password::NotSet);
    EXPECT_EQ(message_of<SecurityLockedError>([&] { fresh.lorvan_service.create_entry(entry("A", "b")); }),
              kNoPassword);

    const std::int64_t id = service.create_entry(entry("Bank", "Login"));
    store.lock();
    // Every call on the locked store gives kLocked, even deleting the missing id 999 and
    // previewing a row that would fail validation, so preview_import checks the lock before its
    // rows, unlike create_entry.
    const std::vector<std::function<void()>> calls = {
        [&] { service.list_entries(); },
        [&] { service.create_entry(entry("Bank", "Login")); },
        [&] { service.update_entry(id, entry("Bank", "Login")); },
        [&] { service.delete_entry(999); },
        [&] {
            service.duplicate_entry_exists({"Bank", "Login", "", "", "user"});
        },
        [&] { service.key_values("Bank", "Login"); },
        [&] { service.preview_import({row(0, "", "")}); },
        [&] {
            service.import_entries(ImportPreview{{row(1, "A", "k")}, {}, 0, true}, SkipDuplicates::No);
        },
    };
    for (const auto& call : calls) EXPECT_EQ(message_of<SecurityLockedError>(call), kLocked);

    // The form's look-ups: blank parents answer before any check, the rest
    // meet the store's own refusal.
    EXPECT_EQ(service.key_values("  ", "Login"), QStringList{});
    EXPECT_EQ(service.category_values("subcategory1", {.main_category = ""}), QStringList{});
    // Listing main categories has no blank parent to answer early, so the call reaches the store
    // and gets its DatabaseLockedError sentence.
    EXPECT_EQ(message_of<DatabaseLockedError>([&] { service.category_values("main_category"); }),
              "Unlock the encrypted database before accessing data.");

    store.unlock();
    // Only the entry made before the lock is present, so none of the locked calls wrote anything.
    EXPECT_EQ(store.count("lorvan"), 1);
}

TEST_F(LorvanServiceTest, StoresTrimmedValues) {
    // Unicode whitespace is removed from both ends, including the no-break space U+00A0, the line
    // separator U+2028 and next line U+0085, and the optional texts are trimmed as well.
    EntryValues values = entry(" Bank\u00a0", "\tLogin", "user ", "\u2028 secret \u0085");
    values.notes = QStringLiteral("first line\n\n");
    values.status = QStringLiteral(" Active ");
    const std::int64_t id = service.create_entry(values);
    const LorvanRecord stored = service.list_entries().at(0);
    EXPECT_EQ(stored.record_id, id);
    EXPECT_EQ(stored.main_category, "Bank");
    EXPECT_EQ(stored.subcategory1, "Login");
    EXPECT_EQ(stored.key, "user");
    EXPECT_EQ(stored.value, "secret");
    EXPECT_EQ(stored.notes, "first line");
    EXPECT_EQ(stored.status, "Active");

    EXPECT_TRUE(service.update_entry(id, entry(" Work ", "VPN")));
    EXPECT_EQ(service.list_entries().at(0).main_category, "Work");
    // A missing id gives false for both update and delete.
    EXPECT_FALSE(service.update_entry(id + 1, entry("Work", "VPN")));
    EXPECT_FALSE(service.delete_entry(id + 1));
    EXPECT_TRUE(service.delete_entry(id));
    EXPECT_TRUE(service.list_entries().empty());
}

TEST_F(LorvanServiceTest, DisplayOrderFoldsFullyAndIsStable) {
    // Levels are compared after full case folding, then the key. This entry has key "a" yet
    // follows Bank/Login/"b", because its subcategory2 "web" sorts after empty.
    EntryValues third = entry("bank", "login", "a");
    third.subcategory2 = QStringLiteral("web");
    const std::int64_t strasse = service.create_entry(entry("STRASSE", "x", "b"));
    const std::int64_t with_third = service.create_entry(third);
    const std::int64_t bank_b = service.create_entry(entry("Bank", "Login", "b"));
    const std::int64_t bank_a = service.create_entry(entry("BANK", "login", "A"));
    const std::int64_t strasse_a = service.create_entry(entry("Straße", "x", "a"));
    const std::int64_t twin = service.create_entry(entry("Straße", "x", "a"));
    // Equal keys keep the order the repository gave them.
    std::vector<std::int64_t> twins;
    // The repository's order for the twins is the one the stable display sort must keep.
    for (const LorvanRecord& r : store.lorvan_repository.list_records()) {
        if (r.record_id == strasse_a || r.record_id == twin) twins.push_back(r.record_id);
    }
    ASSERT_EQ(twins.size(), 2u);
    // Letter case does not split levels; an empty third level sorts first;
    // "Straße" and "STRASSE" fold alike.
    EXPECT_EQ(listed_ids(),
              (std::vector<std::int64_t>{bank_a, bank_b, with_third, twins[0], twins[1], strasse}));
}

TEST_F(LorvanServiceTest, DisplayOrderWhereTheStoreOrdersOtherwise) {
    // The store orders "strasseb" between "STRASSE" and "Straße", which fold
    // alike and so belong together.
    const std::int64_t upper = service.create_entry(entry("STRASSE", "x", "b"));
    const std::int64_t longer = service.create_entry(entry("strasseb", "x", "a"));
    const std::int64_t sharp = service.create_entry(entry("Straße", "x", "a"));
    // "Straße" and "STRASSE" both fold to "strasse", ahead of "strasseb"; between those two the
    // key decides, "a" before "b".
    EXPECT_EQ(listed_ids(), (std::vector<std::int64_t>{sharp, upper, longer}));
}

TEST_F(LorvanServiceTest, DuplicatesAndKeyChoices) {
    EntryValues full = entry("Bank", "Login", "PIN", "1234");
    full.subcategory2 = QStringLiteral("web");
    full.notes = QStringLiteral("n");
    full.status = QStringLiteral("Active");
    service.create_entry(full);
    service.create_entry(entry("Bank", "Login", "pin", "other"));
    service.create_entry(entry("bank", "LOGIN", "Pin", "x"));
    service.create_entry(entry("Bank", "Login", "b", "x"));
    service.create_entry(entry("Bank", "Login", "A", "x"));
    service.create_entry(entry("Bank", "Login", "c", "x"));
    service.create_entry(entry("Straße", "Card", "user", "x"));
    service.create_entry(entry("Work", "Mail", "a", "x"));
    // Raw SQL adds a tab key and a padded " a " key, which the service's trimming would not let
    // through.
    store.database.execute(
        "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value) "
        "VALUES ('Work', 'Mail', '\t', 'v'), ('Work', 'Mail', ' a ', 'v')");

    struct DuplicateCase {
        DuplicateCandidate candidate;
        bool exists;
    };
    // A candidate matches when all four levels and the key agree after trimming and full case
    // folding. The value plays no part, and a blank level in the candidate matches only a stored
    // empty one; a fourth level "x" where the stored entry has none gives false.
    const DuplicateCase duplicates[] = {
        {{"Bank", "Login", "web", "", "PIN"}, true},     // the stored values themselves
        {{" bank ", "LOGIN", "WEB ", "", "pin"}, true},  // case and blanks
        {{"Bank", "Login", "web", "", "b"}, false},      // an empty level matches only empty
        {{"Bank", "Login", "  ", "", "B"}, true},        // ...or blank
        {{"Bank", "Login", "web", "x", "PIN"}, false},
        {{"STRASSE", "card", "", "", "USER"}, true},  // full folding
        {{"Bank", "Login", "", "", "unknown"}, false},
    };
    for (const DuplicateCase& c : duplicates) {
        EXPECT_EQ(service.duplicate_entry_exists(c.candidate), c.exists) << c.candidate.key.toStdString();
    }

    struct KeyCase {
        const char* main;
        const char* sub1;
        QStringList keys;
    };
    // key_values matches parents through the store, so only ASCII case folds there and "strasse"
    // finds nothing for "Straße". Keys are then compared trimmed and without case, each kept once
    // in the spelling of its first row and sorted without case; blank keys are dropped.
    const KeyCase key_cases[] = {
        {"Bank", "Login", {"A", "b", "c", "PIN"}},  // PIN (oldest) wins over pin and Pin
        {" BANK", "login ", {"A", "b", "c", "PIN"}},
        {"Work", "Mail", {"a"}},  // a blank key gives no choice; " a " folds like "a"
        {"Straße", "Card", {"user"}},
        {"strasse", "Card", {}},  // the store matches ASCII case only
        {"Bank", " ", {}},
    };
    for (const KeyCase& c : key_cases) EXPECT_EQ(service.key_values(c.main, c.sub1), c.keys) << c.main;
}

TEST_F(LorvanServiceTest, ImportCheckMessagesNameTheRow) {
    // Takes the record by value, so each case changes its own copy of good.
    const auto with = [](LorvanRecord r, const std::function<void(LorvanRecord&)>& change) {
        change(r);
        return r;
    };
    const LorvanRecord good = row(1, "Bank", "k");
    struct Case {
        std::vector<LorvanRecord> records;
        const char* message;
    };
    // Row numbers are the record index plus 2, so index 2 is "CSV row 4". Checks run in the order
    // ids, required values, Created, Updated, and a row reports only its first failure. A repeated
    // id is reported where it appears again: index 3, row 5.
    const Case cases[] = {
        {{good, with(good, [](auto& r) { r.record_id = 2; }), with(good, [](auto& r) { r.record_id = 0; })},
         "CSV row 4: ID must be a positive integer."},
        {{with(good, [](auto& r) { r.record_id = 7; }), with(good, [](auto& r) { r.record_id = 2; }),
          with(good, [](auto& r) { r.record_id = 3; }), with(good, [](auto& r) { r.record_id = 7; })},
         "CSV row 5: ID 7 is repeated."},
        {{with(good,
               [](auto& r) {
                   r.record_id = -3;
                   r.main_category = "";
               })},
         "CSV row 2: ID must be a positive integer."},
        {{with(good,
               [](auto& r) {
                   r.main_category = " ";
                   r.key = "";
                   r.created = "bad";
               })},
         "CSV row 2: Enter a value for: Entity, Key."},
        {{with(good,
               [](auto& r) {
                   r.created = "2024-13-01";
                   r.updated = "bad";
               })},
         "CSV row 2: Created must contain a valid date and time."},
        {{with(good, [](auto& r) { r.updated = "15/01/2024"; })},
         "CSV row 2: Updated must contain a valid date and time."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of<EntryValidationError>([&] { service.preview_import(c.records); }), c.message);
    }

    try {
        // 2024-02-30 has the right shape, but no such day exists, so the parse fails.
        service.preview_import({with(good, [](auto& r) { r.created = "2024-02-30"; })});
        FAIL() << "no error";
    } catch (const EntryValidationError& error) {
        // The wrapped sentence and the parser's failure travel along as causes.
        try {
            std::rethrow_exception(error.cause());
        } catch (const EntryValidationError& inner) {
            EXPECT_STREQ(inner.what(), "Created must contain a valid date and time.");
            EXPECT_TRUE(inner.cause());
        }
    }
}

TEST_F(LorvanServiceTest, ImportDateTimeRule) {
    // A blank text counts as no date, and surrounding blanks are trimmed before parsing; the other
    // texts are the first accepted and refused cases of the date-time grammar tests.
    const char* valid[] = {
        "2024-01-15",
        "20240115",
        "2024-01-15 10:30",
        "2024-01-15T10",
        "2024-01-15T103000",
        "2024-01-15x10:30",
        "2024-01-15T10:30:00,1234567",
        "2024-W03-1",
        "2024W031",
        "2024-W03",
        "2024-01-15T10:30:00+05:30",
        "2024-01-15T10:30:00-0800",
        "2024-01-15T10Z",
        "2024-02-29",
        "2020-W53-1",
        "2024-12-31T24:00",
        "   ",
        " 2024-01-15T10:30:00Z ",
    };
    const char* invalid[] = {
        "2024",
        "2024-01",
        "2024-1-15",
        "15/01/2024",
        "2024-0115",
        "2023-02-29",
        "2024-02-30",
        "0000-01-01",
        "2024-W54-1",
        "2024-01-15T1",
        "2024-01-15T25:00",
        "2024-01-15T24:00:01",
        "2024-01-15T10:30:60",
        "2024-01-15T10:30.5",
        "2024-01-15T10:3000",
        "2024-01-15T10:30:00.",
        "2024-01-15T10:30:00z",
        "2024-01-15T10:30:00+24:00",
        "2024-01-15T10:30:00+5",
        "9999-12-31T24:00",
    };
    for (const char* text : valid) {
        EXPECT_NO_THROW(service.preview_import({row(1, "Bank", "k", text)})) << text;
    }
    for (const char* text : invalid) {
        // With one record per text, each failure is reported at row 2.
        EXPECT_EQ(
            message_of<EntryValidationError>([&] { service.preview_import({row(1, "Bank", "k", text)}); }),
            "CSV row 2: Created must contain a valid date and time.")
            << text;
    }
}

TEST_F(LorvanServiceTest, PreviewTrimsAndFindsDuplicates) {
    const ImportPreview empty = service.preview_import({});
    EXPECT_TRUE(empty.records.empty());
    // An empty table means the file's ids are kept, even with no records.
    EXPECT_TRUE(empty.preserve_ids);
    EXPECT_EQ(service.import_entries(empty, SkipDuplicates::No), 0);

    // The preview trims every text, created included, and a blank updated becomes empty.
    LorvanRecord messy{5,    " Bank ", "Login\t", "", "", "PIN ", " 1 ", "\nn", " 2024-01-15T10:30:00Z ",
                       "  ", " S "};
    LorvanRecord same_key{6, "bank", "LOGIN", " ", "", "pin", "2", "", "", "", ""};
    const ImportPreview preview = service.preview_import({messy, same_key, row(9, "Other", "k")});
    EXPECT_EQ(preview.records.at(0),
              (LorvanRecord{5, "Bank", "Login", "", "", "PIN", "1", "n", "2024-01-15T10:30:00Z", "", "S"}));
    // Index 1 repeats index 0 once trimmed and folded, its blank subcategory2 counting as empty;
    // the later record is the one marked.
    EXPECT_EQ(preview.duplicate_indexes, (std::set<std::size_t>{1}));
    EXPECT_EQ(preview.existing_count, 0);
    EXPECT_TRUE(preview.preserve_ids);

    service.create_entry(entry("Other", "Login", "K", "different value"));
    // Rows 2 and 3 repeat the first within the file, and "other" repeats the stored "Other" entry
    // even though its value differs; that one stored row stops ids from being kept.
    const ImportPreview against_table = service.preview_import(
        {row(1, "Fresh", "k"), row(2, "Fresh", "k"), row(3, "Fresh", "k"), row(4, "other", "k")});
    EXPECT_EQ(against_table.duplicate_indexes, (std::set<std::size_t>{1, 2, 3}));
    EXPECT_EQ(against_table.existing_count, 1);
    EXPECT_FALSE(against_table.preserve_ids);
}

TEST_F(LorvanServiceTest, ImportKeepsFileIdsOnlyForAnEmptyTable) {
    const ImportPreview preview =
        service.preview_import({row(10, "Bank", "a", "  "), row(15, "bank", "A"), row(20, "Bank", "b")});
    ASSERT_EQ(preview.duplicate_indexes, (std::set<std::size_t>{1}));
    // Skipping the marked duplicate imports ids 10 and 20 as given; the blank created of 10
    // becomes NULL, and the next entry gets 21.
    EXPECT_EQ(service.import_entries(preview, SkipDuplicates::Yes), 2);
    EXPECT_EQ(listed_ids(), (std::vector<std::int64_t>{10, 20}));
    EXPECT_EQ(type_of_created(10), "null");
    EXPECT_EQ(service.create_entry(entry("Next", "x")), 21);

    // The table is no longer empty: the file's IDs are checked but not used.
    const ImportPreview again = service.preview_import({row(10, "Bank", "a"), row(20, "New", "n")});
    EXPECT_FALSE(again.preserve_ids);
    EXPECT_EQ(service.import_entries(again, SkipDuplicates::Yes), 1);
    // Id 10 repeats a stored id but is not used, so nothing clashes: 2 imported + 1 entry + 1 + 2
    // = 6 rows.
    EXPECT_EQ(service.import_entries(again, SkipDuplicates::No), 2);
    EXPECT_EQ(store.count("lorvan"), 6);
    const ImportPreview all_duplicates = service.preview_import({row(1, "Bank", "a")});
    // When every record is marked, skipping duplicates imports nothing.
    EXPECT_EQ(service.import_entries(all_duplicates, SkipDuplicates::Yes), 0);
    EXPECT_EQ(store.count("lorvan"), 6);
}

TEST_F(LorvanServiceTest, ImportLeavesRoomForLaterEntries) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // After the largest ID SQLite has no ID left for a new entry, even once that entry is deleted.
    EXPECT_EQ(message_of<EntryValidationError>([&] {
                  // The largest int64 id is refused at row 3, because it is the second record.
                  service.preview_import({row(1, "Bank", "a"), row(largest, "Bank", "b")});
              }),
              "CSV row 3: ID 9223372036854775807 is too large.");
    // The ID below it is kept and leaves room for the next entry.
    const ImportPreview preview = service.preview_import({row(largest - 1, "Bank", "a")});
    EXPECT_EQ(service.import_entries(preview, SkipDuplicates::No), 1);
    // Keeping largest - 1 lets the next entry take the largest value, 9223372036854775807.
    EXPECT_EQ(service.create_entry(entry("Next", "x")), largest);
}

TEST_F(LorvanServiceTest, ImportFailingAtTheLastRecordAddsNothing) {
    service.create_entry(entry("Bank", "Login"));
    // A preview is a plain value; one whose last record the table refuses
    // stands for any failure inside the batch.
    ImportPreview preview = service.preview_import({row(1, "A", "a"), row(2, "B", "b"), row(3, "C", "c")});
    // Blanking the key after the preview bypasses the service's checks, so the table's own refusal
    // stops the batch.
    preview.records.back().key = "";
    EXPECT_THROW(service.import_entries(preview, SkipDuplicates::No), sqlcipher::DatabaseError);
    // The failed batch leaves only the entry made first; the two records before the bad one are
    // gone too.
    EXPECT_EQ(store.count("lorvan"), 1);
}

}  // namespace
}  // namespace lorvan
