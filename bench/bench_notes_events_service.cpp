// Costs of the notes and events service against bare SQLite on the same
// encrypted file.
//
// ListVsBareSelect: list_entries (lock check, read, records) of N notes against
//   the same SELECT read into structs through the bare library.
//   Goal at 100,000: ratio <= 1.5.
// ImportVsBareInsert: import_entries of a preview of N notes against the same
//   INSERT run through one bare prepared statement in one transaction.
//   Goal at 100,000: ratio <= 1.3.
// Times are this thread's CPU time; each counter is the fastest iteration of
// its side, the two sides alternating which runs first (see record_bench.h).

#include "support/record_bench.h"

#include <QCoreApplication>

namespace {

using namespace record_bench;
using lorvan::NoteEventImportPreview;
using lorvan::NoteEventRecord;
using lorvan::SkipDuplicates;

std::vector<NoteEventRecord> make_records(int count) {
    static const QString statuses[] = {"", "Not Complete", "In Progress", "Complete", "Cancelled"};
    std::vector<NoteEventRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        records.push_back(NoteEventRecord{
            i + 1,
            QStringLiteral("2024-%1-%2 %3:00:00")
                .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                .arg(i % 24, 2, 10, QLatin1Char('0')),
            QStringLiteral("Category %1").arg(i % 41),
            i % 3 == 0 ? QString() : QStringLiteral("Sub %1").arg(i % 13),
            QStringLiteral("Note number %1 about something to do").arg(i),
            i % 2 == 0 ? QStringLiteral("2025-%1-15").arg(i % 12 + 1, 2, 10, QLatin1Char('0')) : QString(),
            statuses[i % 5],
        });
    }
    return records;
}

struct BareNote {
    std::int64_t id;
    QString fields[6];
};

std::vector<BareNote> bare_select(BareConnection& bare) {
    sqlite3_stmt* statement = bare.prepare(
        QStringLiteral("SELECT ne_ID, ne_entryDate, ne_mainCategory, ne_subCategory, ne_eventNote, "
                       "ne_deadline, ne_status FROM notes_events ORDER BY ne_entryDate DESC, ne_ID DESC"));
    std::vector<BareNote> rows;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        BareNote& row = rows.emplace_back();
        row.id = sqlite3_column_int64(statement, 0);
        for (int i = 0; i < 6; ++i) row.fields[i] = column_text(statement, i + 1);
    }
    check(rc, bare.db, "select");
    sqlite3_finalize(statement);
    return rows;
}

void ListVsBareSelect(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Store store("notes_list_" + std::to_string(count) + ".db");
    store.notes_service.import_entries(store.notes_service.preview_import(make_records(count)),
                                       SkipDuplicates::No);
    BareConnection bare(store.database);
    Comparison comparison(state);
    for (auto _ : state) {
        comparison.run([&] { benchmark::DoNotOptimize(store.notes_service.list_entries()); },
                       [&] { benchmark::DoNotOptimize(bare_select(bare)); });
    }
}

void bare_insert(BareConnection& bare, const std::vector<NoteEventRecord>& records) {
    bare.run("BEGIN");
    sqlite3_stmt* statement = bare.prepare(QStringLiteral(
        "INSERT INTO notes_events ( ne_ID, ne_entryDate, ne_mainCategory, ne_subCategory, ne_eventNote, "
        "ne_deadline, ne_status ) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const NoteEventRecord& r : records) {
        sqlite3_bind_int64(statement, 1, r.record_id);
        bind_text(statement, 2, r.entry_datetime, false);
        bind_text(statement, 3, r.main_category, false);
        bind_text(statement, 4, r.subcategory, true);
        bind_text(statement, 5, r.event_note, false);
        bind_text(statement, 6, r.deadline, true);
        bind_text(statement, 7, r.status, false);
        check(sqlite3_step(statement), bare.db, "step");
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    bare.run("COMMIT");
}

void ImportVsBareInsert(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Store store("notes_import_" + std::to_string(count) + ".db");
    // Checked against the empty table, so the import keeps the file's IDs.
    const NoteEventImportPreview preview = store.notes_service.preview_import(make_records(count));
    BareConnection bare(store.database);
    Comparison comparison(state);
    for (auto _ : state) {
        comparison.run(
            [&] {
                benchmark::DoNotOptimize(store.notes_service.import_entries(preview, SkipDuplicates::No));
            },
            [&] { bare_insert(bare, preview.records); }, [&] { bare.run("DELETE FROM notes_events"); });
    }
}

BENCHMARK(ListVsBareSelect)->Arg(100000)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ImportVsBareInsert)->Arg(100000)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
