/*
 * Tests the notes-and-events service on top of a real RecordStore, checking the rules it applies
 * before anything reaches the repository: trimming, validation messages, deadline and entry-time
 * formats, the lock check, duplicate detection and the import flow. Import takes two steps. First,
 * preview_import checks and trims the records and reports duplicate indexes, the existing row
 * count and whether IDs can be kept. Then import_entries writes that preview, optionally skipping
 * the flagged duplicates. Create and update validate before checking the lock, whereas
 * preview_import and the other calls meet the lock check first.
 */
#include "error_message.h"
#include "notes_events_service.h"

#include "errors.h"
#include "record_store.h"
#include "security_service.h"
#include "text_rules.h"

#include <gtest/gtest.h>

#include <functional>

namespace lorvan {
namespace {

using testing::RecordStore;

// The message every data call gives once a password is set but the store is locked.
const QString kLocked = QStringLiteral("Unlock the encryption password before accessing data.");

// The arguments follow the order main, note, status, deadline, subcategory, and each defaults to
// empty.
NoteEventValues note(const QString& main, const QString& text, const QString& status = {},
                     const QString& deadline = {}, const QString& sub = {}) {
    return NoteEventValues{.main_category = main,
                           .subcategory = sub,
                           .event_note = text,
                           .deadline = deadline,
                           .status = status};
}

// The main category is always Work; the note and entry time are valid unless a test overrides
// them.
NoteEventRecord row(std::int64_t id, const QString& text = QStringLiteral("call"),
                    const QString& entry_datetime = QStringLiteral("2024-01-15 10:00:00")) {
    return NoteEventRecord{id, entry_datetime, "Work", "", text, "", ""};
}

using lorvan::testing::message_of;

class NotesEventsServiceTest : public ::testing::Test {
protected:
    std::vector<std::int64_t> listed_ids() {
        std::vector<std::int64_t> ids;
        for (const NoteEventRecord& r : service.list_entries()) ids.push_back(r.record_id);
        return ids;
    }

    RecordStore store;
    NotesEventsService& service = store.notes_service;
};

// The status list starts with the empty choice and is case-sensitive; only Not Complete and In
// Progress count as unfinished.
TEST(NotesEventsStatuses, FixedListAndUnfinishedSet) {
    EXPECT_EQ(NOTES_EVENTS_STATUSES,
              (QStringList{"", "Not Complete", "In Progress", "Complete", "Cancelled"}));
    EXPECT_EQ(INCOMPLETE_NOTES_EVENTS_STATUSES, (QSet<QString>{"Not Complete", "In Progress"}));
    EXPECT_FALSE(NOTES_EVENTS_STATUSES.contains("complete"));
}

TEST_F(NotesEventsServiceTest, ValidationMessages) {
    struct Case {
        NoteEventValues values;
        const char* message;
    };
    // Order of checks, traced: both missing fields are named in one message, main first; a missing
    // field outranks a bad status (second case), and a bad status outranks a bad deadline (fifth
    // case); the ideographic space counts as blank. Create and update give the same text.
    const Case cases[] = {
        {note(" \t", "\u3000"), "Enter a value for: Main Category, Event / Note."},
        {note("", "text", "bogus"), "Enter a value for: Main Category."},
        {note("Work", "", "", "bogus"), "Enter a value for: Event / Note."},
        {note("Work", "text", "complete"), "Select a valid Status."},
        {note("Work", "text", "Done", "bogus"), "Select a valid Status."},
        {note("Work", "text", "", "2024-1-5"), "Deadline must contain a valid date."},
    };
    store.lock();  // validation runs before the lock check
    for (const Case& c : cases) {
        EXPECT_EQ(message_of<NoteEventValidationError>([&] { service.create_entry(c.values); }), c.message);
        EXPECT_EQ(message_of<NoteEventValidationError>([&] { service.update_entry(1, c.values); }),
                  c.message);
    }
    // The date reader refuses an impossible calendar date, and the service error keeps that
    // refusal as its cause.
    try {
        NotesEventsService::_validate_values(note("Work", "text", "", "2023-02-29"));
        FAIL() << "no error";
    } catch (const NoteEventValidationError& error) {
        EXPECT_TRUE(error.cause());  // the date reader's refusal
    }
}

TEST_F(NotesEventsServiceTest, DeadlineRule) {
    // Deadlines accept calendar and week dates in extended or basic form, plus a bare week. Week
    // 53 exists only in years that have it (2020, not 2021), W must be uppercase, and year 0000 is
    // refused. Ordinal dates and times are not taken, and accepted text comes back unchanged.
    const std::pair<const char*, bool> cases[] = {
        {"2024-02-29", true},  {"20240105", true},    {"2024-W01-1", true},     {"2024W011", true},
        {"2024-W01", true},    {"2020-W53-7", true},  {"0001-01-01", true},     {"2023-02-29", false},
        {"2021-W53-1", false}, {"2024-w01-1", false}, {"2024-1-5", false},      {"05/01/2024", false},
        {"2024-01", false},    {"2024-001", false},   {"2024-01-05T10", false}, {"0000-01-01", false},
    };
    for (const auto& [deadline, valid] : cases) {
        if (valid) {
            EXPECT_EQ(NotesEventsService::_validate_values(note("W", "t", "", deadline)).deadline, deadline);
        } else {
            EXPECT_THROW(NotesEventsService::_validate_values(note("W", "t", "", deadline)),
                         NoteEventValidationError)
                << deadline;
        }
    }
}

TEST_F(NotesEventsServiceTest, StoresStrippedValuesAndListsNewestFirst) {
    // Every field is stripped before storage, including the note's trailing newline and the blanks
    // around status and deadline.
    const std::int64_t first =
        service.create_entry(note(" Work ", "call\n", " Complete ", " 2024-01-05 ", " x "));
    const std::int64_t second = service.create_entry(note("Home", "shop"));
    // Both carry the same entry time to the second or the first is older:
    // either way the higher ID comes first among equal times.
    store.database.execute("UPDATE notes_events SET ne_entryDate = '2024-01-01 00:00:00'");
    EXPECT_EQ(listed_ids(), (std::vector<std::int64_t>{second, first}));
    const NoteEventRecord stored = service.list_entries().at(1);
    EXPECT_EQ(stored,
              (NoteEventRecord{first, "2024-01-01 00:00:00", "Work", "x", "call", "2024-01-05", "Complete"}));

    // A basic-form deadline is stored as typed, not rewritten to the extended form.
    EXPECT_TRUE(service.update_entry(first, note("Work", "call", "Cancelled", "20240105")));
    EXPECT_EQ(service.list_entries().at(1).deadline, "20240105");
    // Missing IDs answer false rather than raising.
    EXPECT_FALSE(service.update_entry(second + 1, note("Work", "call")));
    EXPECT_FALSE(service.delete_entry(second + 1));
    EXPECT_TRUE(service.delete_entry(second));
    EXPECT_EQ(listed_ids(), (std::vector<std::int64_t>{first}));
}

TEST_F(NotesEventsServiceTest, LockCheck) {
    // A store with no password yet gives its own message, distinct from the locked one.
    RecordStore fresh(RecordStore::Password::NotSet);
    EXPECT_EQ(message_of<SecurityLockedError>([&] { fresh.notes_service.list_entries(); }),
              "Set an encryption password before storing data.");

    service.create_entry(note("Work", "call"));
    store.lock();
    // Several calls here would otherwise fail or answer early, such as a blank main category or a
    // preview record with ID 0 and no entry time. Getting the locked message from each shows the
    // lock check comes first in these calls.
    const std::vector<std::function<void()>> calls = {
        [&] { service.list_entries(); },
        [&] { service.create_entry(note("Work", "call")); },
        [&] { service.update_entry(1, note("Work", "call")); },
        [&] { service.delete_entry(999); },
        [&] { service.duplicate_entry_exists(note("Work", "call")); },
        [&] { service.category_values("subcategory", " "); },
        [&] { service.preview_import({row(0, "")}); },
        [&] {
            service.import_entries(NoteEventImportPreview{{row(5)}, {}, 0, true}, SkipDuplicates::No);
        },
    };
    for (const auto& call : calls) EXPECT_EQ(message_of<SecurityLockedError>(call), kLocked);
    store.unlock();
    // The refused calls left only the one row written before locking.
    EXPECT_EQ(store.count("notes_events"), 1);
}

TEST_F(NotesEventsServiceTest, DuplicatesAndCategories) {
    EXPECT_FALSE(service.duplicate_entry_exists(note("Work", "call")));
    service.create_entry(note("Work", "Call Bob", "Not Complete", "2024-01-05", "Phone"));
    struct Case {
        NoteEventValues values;
        bool exists;
    };
    // Main category, note and subcategory compare without case or surrounding blanks, and status
    // is ignored. The deadline is compared as trimmed text, so 20240105 misses 2024-01-05, and an
    // empty deadline or subcategory does not match a filled one.
    const Case cases[] = {
        {note(" WORK ", "call bob", "", "2024-01-05", "phone "), true},  // case, blanks, status ignored
        {note("Work", "Call Bob", "Complete", " 2024-01-05 ", "Phone"), true},
        {note("Work", "Call Bob", "", "20240105", "Phone"), false},  // the deadline compares as text
        {note("Work", "Call Bob", "", "", "Phone"), false},
        {note("Work", "Call Bob", "", "2024-01-05", ""), false},
    };
    for (const Case& c : cases) EXPECT_EQ(service.duplicate_entry_exists(c.values), c.exists);

    // A second row under lowercase work shows that subcategory lookups match the main category
    // without case and come back sorted, while status values come from all rows.
    service.create_entry(note("work", "x", "In Progress", "", "Home"));
    EXPECT_EQ(service.category_values("status"), (QStringList{"In Progress", "Not Complete"}));
    EXPECT_EQ(service.category_values("subcategory", "WORK"), (QStringList{"Home", "Phone"}));
    EXPECT_THROW(service.category_values("Main_category"), InvalidArgument);
}

TEST_F(NotesEventsServiceTest, ImportCheckMessages) {
    const auto with = [](NoteEventRecord r, const std::function<void(NoteEventRecord&)>& change) {
        change(r);
        return r;
    };
    service.create_entry(note("Work", "call"));
    struct Case {
        std::vector<NoteEventRecord> records;
        const char* message;
    };
    // CSV row numbers are the record index plus two; for example, the second ID 7 sits at index 2
    // and is reported as row 4. The cases also fix the order of checks: the ID before required
    // fields, and the status before the entry time. A blank entry time is quoted after stripping.
    const Case cases[] = {
        {{row(1), row(7), row(7)}, "CSV row 4: ID 7 is repeated."},
        {{row(1), row(0)}, "CSV row 3: ID must be a positive integer."},
        {{with(row(-1), [](auto& r) { r.main_category = ""; })}, "CSV row 2: ID must be a positive integer."},
        {{with(row(1), [](auto& r) { r.main_category = " "; })},
         "CSV row 2: Enter a value for: Main Category."},
        {{with(row(1),
               [](auto& r) {
                   r.status = "Done";
                   r.entry_datetime = "";
               })},
         "CSV row 2: Select a valid Status."},
        {{with(row(1), [](auto& r) { r.deadline = "2024-13-01"; })},
         "CSV row 2: Deadline must contain a valid date."},
        {{row(1, "call", "  ")}, "CSV row 2: \"\" is not a valid date and time."},
        {{row(1), row(2, "call", "2024-01-15 25:00")},
         "CSV row 3: \"2024-01-15 25:00\" is not a valid date and time."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of<NoteEventValidationError>([&] { service.preview_import(c.records); }),
                  c.message);
    }
    // Previews never write, so only the row created above remains.
    EXPECT_EQ(store.count("notes_events"), 1);
}

TEST_F(NotesEventsServiceTest, ImportEntryDateTimeRule) {
    // Accepted entry times include week dates, decimal seconds and offsets with or without a
    // colon, and the stripped text is kept otherwise unchanged. 24:00 is allowed except on the
    // last day of year 9999. A lowercase z, a 24-hour offset, a space before Z, a dangling T and
    // fractional minutes are all refused.
    const std::pair<const char*, bool> cases[] = {
        {"2024-01-15 10:30:00", true},
        {" 2024-01-15T10:30:00Z ", true},
        {"2024-01-15", true},
        {"20240115", true},
        {"2024-W03-1T10", true},
        {"2024-01-15T10:30:00,5+05:30", true},
        {"2024-12-31T24:00", true},
        {"2024-01-15T10:30:00-0800", true},
        {"", false},
        {"2024-01-15T10:30:00z", false},
        {"2024-01-15T", false},
        {"2024-01-15T10:30:00+24:00", false},
        {"9999-12-31T24:00", false},
        {"2024-01-15T10:30 Z", false},
        {"2024-01", false},
        {"2024-01-15T10:30.5", false},
    };
    for (const auto& [text, valid] : cases) {
        if (valid) {
            const NoteEventImportPreview preview = service.preview_import({row(1, "call", text)});
            EXPECT_EQ(preview.records.at(0).entry_datetime, text_rules::strip(QString(text))) << text;
        } else {
            EXPECT_THROW(service.preview_import({row(1, "call", text)}), NoteEventValidationError) << text;
        }
    }
}

TEST_F(NotesEventsServiceTest, PreviewAndImport) {
    // An empty preview still allows keeping IDs, and importing it writes nothing.
    const NoteEventImportPreview empty = service.preview_import({});
    EXPECT_TRUE(empty.records.empty() && empty.duplicate_indexes.empty() && empty.preserve_ids);
    EXPECT_EQ(service.import_entries(empty, SkipDuplicates::No), 0);

    NoteEventRecord messy{10, " 2024-01-15 ", " Work ", " Phone ", " Call ", " 2024-W01 ", " Complete "};
    NoteEventRecord twin{20, "2024-01-16", "work", "phone", "call", "2024-W01", ""};
    NoteEventRecord other{30, "2024-01-17", "Home", "", "shop", "", ""};
    // Preview strips every field, and twin, equal to messy apart from case, blanks and status, is
    // flagged by its index even though both come from the same input.
    const NoteEventImportPreview preview = service.preview_import({messy, twin, other});
    EXPECT_EQ(preview.records.at(0),
              (NoteEventRecord{10, "2024-01-15", "Work", "Phone", "Call", "2024-W01", "Complete"}));
    EXPECT_EQ(preview.duplicate_indexes, (std::set<std::size_t>{1}));
    EXPECT_EQ(preview.existing_count, 0);
    EXPECT_TRUE(preview.preserve_ids);

    // A failure at the last record writes nothing.
    NoteEventImportPreview broken = preview;
    // Clearing the note after the preview bypasses the service checks, so the table rule refuses
    // the last record.
    broken.records.back().event_note = "";
    EXPECT_THROW(service.import_entries(broken, SkipDuplicates::No), sqlcipher::DatabaseError);
    EXPECT_EQ(store.count("notes_events"), 0);

    // The skipped duplicate leaves a gap; the next insert follows the largest ID.
    EXPECT_EQ(service.import_entries(preview, SkipDuplicates::Yes), 2);
    // 30 lists first because its entry time is newest; index 1 (ID 20) was skipped.
    EXPECT_EQ(listed_ids(), (std::vector<std::int64_t>{30, 10}));
    EXPECT_EQ(service.create_entry(note("Work", "next")), 31);

    // With three rows stored, preserve_ids is false even though IDs 1 and 2 are free; the first
    // record differs from the stored Call in subcategory and deadline, so nothing is flagged.
    const NoteEventImportPreview again =
        service.preview_import({row(1, "Call", "2024-02-01"), row(2, "new")});
    EXPECT_EQ(again.duplicate_indexes, (std::set<std::size_t>{}));
    EXPECT_FALSE(again.preserve_ids);
    EXPECT_EQ(again.existing_count, 3);
    // The second record matches the "next" entry created above, so index 1 is flagged, yet
    // SkipDuplicates::No writes both records.
    const NoteEventImportPreview dup = service.preview_import({row(1, "Phone call"), row(2, "next")});
    EXPECT_EQ(dup.duplicate_indexes, (std::set<std::size_t>{1}));
    EXPECT_EQ(service.import_entries(dup, SkipDuplicates::No), 2);
    EXPECT_EQ(store.count("notes_events"), 5);
}

}  // namespace
}  // namespace lorvan
