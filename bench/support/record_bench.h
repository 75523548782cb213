#pragma once
// Helpers shared by the benchmarks of the two record services: a work
// directory, an unlocked store with its services, bare SQLite access to the same
// encrypted file, and the report of both sides of a comparison.

#include "lorvan_repository.h"
#include "lorvan_service.h"
#include "notes_events_repository.h"
#include "notes_events_service.h"
#include "security_service.h"
#include "sqlite_helper.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bare_sqlite.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace record_bench {

// This thread's CPU time (user and system, page faults included): the
// comparisons run on a shared machine, where wall time mostly measures the
// neighbours.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now() noexcept {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec));
    }
};

inline const QString PASSWORD = QStringLiteral("benchmark password");

inline std::filesystem::path file_in_work(const std::string& name) {
    static QTemporaryDir dir;
    return std::filesystem::path(dir.path().toStdString()) / name;
}

// A new unlocked store with both services, as start-up builds them.
struct Store {
    explicit Store(const std::string& name) : database(file_in_work(name)) {
        database.create_encrypted(PASSWORD);
    }
    lorvan::Database database;
    lorvan::SecurityService security{database};
    lorvan::LorvanRepository lorvan_repository{database};
    lorvan::LorvanService lorvan_service{lorvan_repository, security};
    lorvan::NotesEventsRepository notes_repository{database};
    lorvan::NotesEventsService notes_service{notes_repository, security};
};

using lorvan::bench::check;

// A second, bare connection to the store's file.
struct BareConnection {
    explicit BareConnection(const lorvan::Database& database)
        : db(lorvan::bench::bare_open(database.path(), PASSWORD)) {}
    ~BareConnection() { sqlite3_close_v2(db); }
    BareConnection(const BareConnection&) = delete;
    BareConnection& operator=(const BareConnection&) = delete;

    void run(const char* sql) { lorvan::bench::bare_run(db, sql); }
    sqlite3_stmt* prepare(const QString& sql) {
        return lorvan::bench::bare_prepare(db, sql.toUtf8().constData());
    }

    sqlite3* db = nullptr;
};

// Column `i` as the text a struct would hold (NULL as the empty text).
inline QString column_text(sqlite3_stmt* statement, int i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, i)) : QString();
}

// Binds a text, the empty text as NULL when `null_if_empty`.
inline void bind_text(sqlite3_stmt* statement, int position, const QString& text, bool null_if_empty) {
    if (null_if_empty && text.isEmpty()) {
        sqlite3_bind_null(statement, position);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement, position, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// A key/value row with every column, its ID included.
inline constexpr const char* ENTRY_INSERT_SQL =
    "INSERT INTO lorvan (lv_ID, lv_mainCategory, lv_subCategory1, lv_subCategory2, lv_subCategory3, lv_key, "
    "lv_value, lv_notes, lv_created, lv_updated, lv_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Binds a record to ENTRY_INSERT_SQL; empty optional columns as NULL, as the
// store writes them.
inline void bind_entry(sqlite3_stmt* statement, const lorvan::LorvanRecord& r) {
    sqlite3_bind_int64(statement, 1, r.record_id);
    bind_text(statement, 2, r.main_category, false);
    bind_text(statement, 3, r.subcategory1, false);
    bind_text(statement, 4, r.subcategory2, true);
    bind_text(statement, 5, r.subcategory3, true);
    bind_text(statement, 6, r.key, false);
    bind_text(statement, 7, r.value, false);
    bind_text(statement, 8, r.notes, true);
    bind_text(statement, 9, r.created, true);
    bind_text(statement, 10, r.updated, true);
    bind_text(statement, 11, r.status, true);
}

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
Clock::duration timed(F&& f) {
    const auto start = Clock::now();
    f();
    return Clock::now() - start;
}

// The two sides of a comparison, timed back to back in every iteration. The
// fastest time of each side is reported (a busy machine disturbs it least),
// with their ratio; the benchmark's own time is the program's side.
class Comparison {
public:
    explicit Comparison(benchmark::State& state) : state_(state) {}
    ~Comparison() {
        state_.counters["program_ms"] = best_program_;
        state_.counters["baseline_ms"] = best_baseline_;
        state_.counters["ratio"] = best_program_ / best_baseline_;
    }
    Comparison(const Comparison&) = delete;
    Comparison& operator=(const Comparison&) = delete;

    // `reset`, untimed, runs after each side (e.g. to empty a table again).
    template <class Program, class Baseline, class Reset = void (*)()>
    void run(
        Program&& program, Baseline&& baseline, Reset&& reset = [] {}) {
        // The side that runs second inherits the first one's freed memory, so
        // the order alternates.
        double baseline_ms = 0;
        Clock::duration program_time{};
        if (runs_++ % 2 == 0) {
            baseline_ms = ms(timed(baseline));
            reset();
            program_time = timed(program);
            reset();
        } else {
            program_time = timed(program);
            reset();
            baseline_ms = ms(timed(baseline));
            reset();
        }
        best_baseline_ = std::min(best_baseline_, baseline_ms);
        best_program_ = std::min(best_program_, ms(program_time));
        state_.SetIterationTime(std::chrono::duration<double>(program_time).count());
    }

private:
    benchmark::State& state_;
    int runs_ = 0;
    double best_program_ = std::numeric_limits<double>::infinity();
    double best_baseline_ = std::numeric_limits<double>::infinity();
};

}  // namespace record_bench
