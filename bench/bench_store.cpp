// Costs of the store against the bare library on the same encrypted files.
//
// UnlockVsBare: Database::unlock of a file with N entries against a bare keyed
//   open + "SELECT COUNT(*) FROM sqlite_master" + twice "PRAGMA
//   cipher_integrity_check" and "PRAGMA integrity_check" (one key derivation
//   plus the two validations that unlock needs). Goal: ratio <= 1.3.
// InsertsVsBare: 100,000 inserts through Database::connect in one scope
//   against the same inserts through one bare prepared statement in one
//   transaction. Goal: ratio <= 1.3.
// Each iteration times both sides back to back; the reported time is the
// store's, and the counters give both figures in ms and their ratio.

#include "sqlite_helper.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "support/bare_sqlite.h"

#include <chrono>
#include <map>
#include <stdexcept>

namespace {

using lorvan::bench::bare_run;
using lorvan::bench::check;

using lorvan::Connection;
using lorvan::Database;
using lorvan::Params;
using lorvan::Value;
using Clock = std::chrono::steady_clock;

// Used both by the store's create and unlock and by the bare keyed open, so both sides read the
// same encrypted files.
const QString PASSWORD = QStringLiteral("benchmark password");
// Both insert paths bind the five placeholders in this column order from the same text, so only
// the layer differs.
const QString INSERT = QStringLiteral(
    "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value, lv_notes) "
    "VALUES (?, ?, ?, ?, ?)");

// The static directory is created on first use and lives until exit, so files cached by store_file
// stay valid for every benchmark.
QTemporaryDir& work_directory() {
    static QTemporaryDir dir;
    return dir;
}

std::filesystem::path file_in_work(const std::string& name) {
    return std::filesystem::path(work_directory().path().toStdString()) / name;
}

struct Entry {
    QString main, sub, key, value, notes;
};

// Deterministic: i = 20 gives "Entity 3", "Category 20", "key-20", and empty notes because 20 % 3
// != 0. Every third entry, starting at i = 0, carries a note.
std::vector<Entry> make_entries(int count) {
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        entries.push_back({QStringLiteral("Entity %1").arg(i % 17),
                           QStringLiteral("Category %1").arg(i % 131), QStringLiteral("key-%1").arg(i),
                           QStringLiteral("value number %1 with some text").arg(i),
                           i % 3 == 0 ? QStringLiteral("a note") : QString()});
    }
    return entries;
}

void insert_through_store(Database& db, const std::vector<Entry>& entries) {
    db.connect([&](Connection& c) {
        for (const Entry& e : entries) {
            c.execute(INSERT, {e.main, e.sub, e.key, e.value, e.notes});
        }
    });
}

sqlite3* bare_open(const std::filesystem::path& path) { return lorvan::bench::bare_open(path, PASSWORD); }

// Wraps all inserts in one transaction around one statement, reset after each step.
// SQLITE_TRANSIENT makes SQLite copy each text, since utf8 dies at the end of the inner iteration.
// An empty field is bound as an empty text of length 0, not as NULL.
void insert_bare(sqlite3* db, const std::vector<Entry>& entries) {
    bare_run(db, "BEGIN");
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = INSERT.toUtf8();
    check(sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr), db, "prepare");
    for (const Entry& e : entries) {
        const QString* texts[] = {&e.main, &e.sub, &e.key, &e.value, &e.notes};
        for (int i = 0; i < 5; ++i) {
            const QByteArray utf8 = texts[i]->toUtf8();
            sqlite3_bind_text(statement, i + 1, utf8.isEmpty() ? "" : utf8.constData(),
                              static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        }
        check(sqlite3_step(statement), db, "step");
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    bare_run(db, "COMMIT");
}

// An encrypted store file with `count` entries, built once per size.
std::filesystem::path store_file(int count) {
    // Caches by entry count for the whole run, so each size is built once however often
    // UnlockVsBare runs.
    static std::map<int, std::filesystem::path> files;
    auto found = files.find(count);
    if (found != files.end()) {
        return found->second;
    }
    const auto path = file_in_work("unlock_" + std::to_string(count) + ".db");
    Database db(path);
    db.create_encrypted(PASSWORD);
    insert_through_store(db, make_entries(count));
    // Leaves the file locked, so the benchmark's own Database starts from a locked state.
    db.lock();
    files.emplace(count, path);
    return path;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Divides the sums by the iteration count for per-iteration means. The ratio of the sums equals
// the ratio of the means: 330 ms against 300 ms over 3 iterations gives 110, 100 and 1.1.
void report(benchmark::State& state, double store_ms, double bare_ms) {
    const double n = static_cast<double>(state.iterations());
    state.counters["store_ms"] = store_ms / n;
    state.counters["bare_ms"] = bare_ms / n;
    state.counters["ratio"] = store_ms / bare_ms;
}

void UnlockVsBare(benchmark::State& state) {
    const auto path = store_file(static_cast<int>(state.range(0)));
    Database db(path);
    double store_ms = 0;
    double bare_ms = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // The bare side runs first and is closed before the store unlocks, so the two never hold
        // the file at once. The close and the store's lock both fall outside the timed spans.
        sqlite3* bare = bare_open(path);
        bare_run(bare, "SELECT COUNT(*) FROM sqlite_master");
        for (int round = 0; round < 2; ++round) {
            bare_run(bare, "PRAGMA cipher_integrity_check");
            bare_run(bare, "PRAGMA integrity_check");
        }
        const auto bare_time = Clock::now() - start;
        sqlite3_close_v2(bare);

        start = Clock::now();
        db.unlock(PASSWORD);
        const auto store_time = Clock::now() - start;
        db.lock();

        bare_ms += ms(bare_time);
        store_ms += ms(store_time);
        // With UseManualTime, this store-only time is what the benchmark reports.
        state.SetIterationTime(std::chrono::duration<double>(store_time).count());
    }
    report(state, store_ms, bare_ms);
}

void InsertsVsBare(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<Entry> entries = make_entries(count);
    const auto path = file_in_work("inserts.db");
    Database db(path);
    // "inserts.db" persists in the work directory for the whole run, so a later call finds it
    // configured and unlocks it instead of creating it.
    if (!db.is_configured()) {
        db.create_encrypted(PASSWORD);
    } else {
        db.unlock(PASSWORD);
    }
    // This bare connection stays open beside the store's for the whole run.
    sqlite3* bare = bare_open(path);
    double store_ms = 0;
    double bare_ms = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        insert_bare(bare, entries);
        const auto bare_time = Clock::now() - start;
        // Each side empties the table after its timed inserts, so every iteration starts from an
        // empty table.
        bare_run(bare, "DELETE FROM lorvan");

        start = Clock::now();
        insert_through_store(db, entries);
        const auto store_time = Clock::now() - start;
        db.execute(QStringLiteral("DELETE FROM lorvan"));

        bare_ms += ms(bare_time);
        store_ms += ms(store_time);
        state.SetIterationTime(std::chrono::duration<double>(store_time).count());
    }
    sqlite3_close_v2(bare);
    db.lock();
    report(state, store_ms, bare_ms);
}

// Three fixed iterations per size, each reporting the time given to SetIterationTime.
BENCHMARK(UnlockVsBare)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(InsertsVsBare)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The Qt application object exists for the whole benchmark run.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // An argument the benchmark library does not recognise ends the run with status 1 before any
    // benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
