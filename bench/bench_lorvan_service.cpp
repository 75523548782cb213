// Costs of the key/value service against bare SQLite on the same encrypted file.
//
// ListVsBareSelect: list_entries (lock check, read, records, display sort) of N
//   entries against the same SELECT read into structs through the bare library.
//   Goal at 100,000: ratio <= 1.5.
// PreviewVsList: preview_import of N records against a table of N entries (the
//   check, the table read and the duplicate marking) against list_entries of
//   the same N entries. Goal: ratio <= 2 at 100,000, and program_ms growing
//   linearly over 10,000, 50,000 and 100,000.
// ImportVsBareInsert: import_entries of a preview of N records against the same
//   INSERT run through one bare prepared statement in one transaction.
//   Goal at 100,000: ratio <= 1.3.
// Times are this thread's CPU time; each counter is the fastest iteration of
// its side, the two sides alternating which runs first (see record_bench.h).

#include "support/record_bench.h"

#include <QCoreApplication>

#include <map>

namespace {

using namespace record_bench;
using lorvan::ImportPreview;
using lorvan::LorvanRecord;
using lorvan::SkipDuplicates;

// Realistic entries: a few entities, more main categories, some optional
// levels and notes, mixed letter case, untrimmed texts as a CSV gives them.
std::vector<LorvanRecord> make_records(int count) {
    std::vector<LorvanRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        records.push_back(LorvanRecord{
            i + 1,
            (i % 2 ? QStringLiteral("Entity %1") : QStringLiteral("entity %1")).arg(i % 23),
            QStringLiteral("Category %1 ").arg(i % 157),
            i % 4 == 0 ? QString() : QStringLiteral("Sub %1").arg(i % 11),
            i % 9 == 0 ? QStringLiteral("Deep %1").arg(i % 5) : QString(),
            QStringLiteral("key-%1").arg(i),
            QStringLiteral(" value number %1 with some text").arg(i * 7919),
            i % 3 == 0 ? QStringLiteral("a note about entry %1").arg(i) : QString(),
            QStringLiteral("2024-01-15 10:30:00"),
            i % 2 ? QStringLiteral("2024-02-01T08:00:00Z") : QString(),
            i % 5 == 0 ? QStringLiteral("Active") : QString(),
        });
    }
    return records;
}

// Stores holding N entries, built once per size and shared by the benchmarks. main() closes them
// before it returns: a store left to the static destructors would close its connection after
// SQLCipher's own clean-up at exit and crash there.
std::map<int, std::unique_ptr<Store>>& filled_stores() {
    static std::map<int, std::unique_ptr<Store>> stores;
    return stores;
}

Store& filled_store(int count) {
    std::unique_ptr<Store>& store = filled_stores()[count];
    if (!store) {
        store = std::make_unique<Store>("entries_" + std::to_string(count) + ".db");
        const ImportPreview preview = store->lorvan_service.preview_import(make_records(count));
        store->lorvan_service.import_entries(preview, SkipDuplicates::No);
    }
    return *store;
}

struct BareEntry {
    std::int64_t id;
    QString fields[10];
};

std::vector<BareEntry> bare_select(BareConnection& bare) {
    sqlite3_stmt* statement = bare.prepare(QStringLiteral(
        "SELECT lv_ID, lv_mainCategory, lv_subCategory1, lv_subCategory2, lv_subCategory3, lv_key, lv_value, "
        "lv_notes, lv_created, lv_updated, lv_status FROM lorvan ORDER BY lv_mainCategory COLLATE NOCASE, "
        "lv_subCategory1 COLLATE NOCASE, lv_subCategory2 COLLATE NOCASE, lv_subCategory3 COLLATE NOCASE"));
    std::vector<BareEntry> rows;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        BareEntry& row = rows.emplace_back();
        row.id = sqlite3_column_int64(statement, 0);
        for (int i = 0; i < 10; ++i) row.fields[i] = column_text(statement, i + 1);
    }
    check(rc, bare.db, "select");
    sqlite3_finalize(statement);
    return rows;
}

void ListVsBareSelect(benchmark::State& state) {
    Store& store = filled_store(static_cast<int>(state.range(0)));
    BareConnection bare(store.database);
    Comparison comparison(state);
    for (auto _ : state) {
        comparison.run([&] { benchmark::DoNotOptimize(store.lorvan_service.list_entries()); },
                       [&] { benchmark::DoNotOptimize(bare_select(bare)); });
    }
}

void PreviewVsList(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Store& store = filled_store(count);
    const std::vector<LorvanRecord> batch = make_records(count);
    Comparison comparison(state);
    for (auto _ : state) {
        comparison.run([&] { benchmark::DoNotOptimize(store.lorvan_service.preview_import(batch)); },
                       [&] { benchmark::DoNotOptimize(store.lorvan_service.list_entries()); });
    }
}

void bare_insert(BareConnection& bare, const std::vector<LorvanRecord>& records) {
    bare.run("BEGIN");
    sqlite3_stmt* statement = lorvan::bench::bare_prepare(bare.db, ENTRY_INSERT_SQL);
    for (const LorvanRecord& r : records) {
        bind_entry(statement, r);
        check(sqlite3_step(statement), bare.db, "step");
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    bare.run("COMMIT");
}

void ImportVsBareInsert(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Store store("import_" + std::to_string(count) + ".db");
    // Checked against the empty table, so the import keeps the file's IDs.
    const ImportPreview preview = store.lorvan_service.preview_import(make_records(count));
    BareConnection bare(store.database);
    Comparison comparison(state);
    for (auto _ : state) {
        comparison.run(
            [&] {
                benchmark::DoNotOptimize(store.lorvan_service.import_entries(preview, SkipDuplicates::No));
            },
            [&] { bare_insert(bare, preview.records); }, [&] { bare.run("DELETE FROM lorvan"); });
    }
}

BENCHMARK(ListVsBareSelect)->Arg(100000)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PreviewVsList)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ImportVsBareInsert)->Arg(100000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    filled_stores().clear();
    return 0;
}
