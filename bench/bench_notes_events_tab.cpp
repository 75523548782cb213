// The "Notes and Events" tab at 100,000 notes, each measurement beside the
// bare work it must stay close to:
//   refresh_data (list, grid, category choices, filter pass) / list_entries   <= 2
//   one character typed in the search box: one filter pass, median            <= 50 ms
//   one character typed in the Main Category filter (sub-category query and
//   filter pass), median                                                       <= 150 ms
//   CSV import (read, check, insert) / (bare reader + bare insert loop)        <= 1.5
// The ratios are reported as counters of the measured benchmark, the bare
// baselines as benchmarks of their own in the same run.

#include "csv_file.h"
#include "notes_events_repository.h"
#include "notes_events_service.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "ui/lorvan_application.h"
#include "ui/notes_events_tab.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

using namespace lorvan;
using namespace lorvan::notes_events_tab;

namespace {

// Number of generated notes; make_notes gives them the IDs 1 to kNotes, and the world imports
// every one of them.
constexpr int kNotes = 100000;

// Mean wall time of the bare baselines, for the ratio counters.
double g_list_entries_seconds = 0;
// BM_BareImport sets this mean and BM_TabImport reads it, just as BM_ListEntries sets the mean
// above for BM_RefreshData. A ratio counter is reported only when its baseline ran earlier in the
// same run. If a filter skips the baseline, the global stays 0 and the counter is left out.
double g_bare_import_seconds = 0;

// Sixteen words. Each note's text is eight picks from this list. "meeting" is among them, so the
// search keystrokes below always have matching notes to filter.
const QStringList kWords = {"meeting", "call",    "invoice", "report", "garden", "doctor",
                            "school",  "network", "budget",  "travel", "review", "plan",
                            "repair",  "course",  "letter",  "payment"};

std::vector<NoteEventRecord> make_notes() {
    // A fixed seed gives every run the same 100,000 notes. Adding or reordering a random() call
    // shifts every value drawn after it.
    std::mt19937 random(7);
    std::vector<NoteEventRecord> notes;
    notes.reserve(kNotes);
    const QDate start(2020, 1, 1);
    for (int i = 1; i <= kNotes; ++i) {
        // Main category 0 to 39. The sub-category below embeds this number, so each sub-category
        // belongs to one main category: up to 40 x 15 = 600 distinct pairs.
        const int main = static_cast<int>(random() % 40);
        QString text;
        for (int w = 0; w < 8; ++w)
            text += kWords[static_cast<int>(random() % kWords.size())] + QLatin1Char(' ');
        // Entry dates fall within 1,800 days from 2020-01-01.
        const QDate entered = start.addDays(static_cast<qint64>(random() % 1800));
        // Two of the three residues are nonzero, so about two thirds of the notes get a deadline,
        // 0 to 89 days after entry.
        const bool has_deadline = random() % 3 != 0;
        // The fields go in record order: id, entry time, main, sub, note, deadline, status. A
        // braced initializer list is evaluated left to right, so the random() calls inside it keep
        // a fixed order. Example: i = 75 gives the time " 10:15:00".
        notes.push_back(NoteEventRecord{
            i,
            entered.toString(Qt::ISODate) + QStringLiteral(" 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("Category %1").arg(main), QStringLiteral("Sub %1-%2").arg(main).arg(random() % 15),
            text.trimmed(),
            has_deadline ? entered.addDays(static_cast<qint64>(random() % 90)).toString(Qt::ISODate)
                         : QString(),
            NOTES_EVENTS_STATUSES[static_cast<int>(random() % NOTES_EVENTS_STATUSES.size())]});
    }
    return notes;
}

// An unlocked store holding the notes, with the tab over its service.
struct World {
    // Declared first because database's path is built from dir. Members are destroyed in reverse
    // order, so the tab and the database go before the directory is removed.
    QTemporaryDir dir;
    Database database{std::filesystem::path(dir.path().toStdString()) / "bench.db"};
    SecurityService security{database};
    NotesEventsRepository repository{database};
    NotesEventsService service{repository, security};
    // The same records are later written to the CSV by import_file.
    std::vector<NoteEventRecord> notes = make_notes();
    // Made in the constructor body, once the notes are in the table.
    std::unique_ptr<NotesEventsTab> tab;

    World() {
        // The file must exist before any rows can be imported.
        database.create_encrypted(QStringLiteral("benchmark password"));
        // PreserveIds::Yes keeps the IDs 1 to kNotes rather than letting the table assign new
        // ones.
        repository.import_records(notes, PreserveIds::Yes);
        tab = std::make_unique<NotesEventsTab>(service);
        tab->resize(1400, 900);
        // Shown on the offscreen platform set in main, so the tab works as a visible, laid-out
        // widget.
        tab->show();
        // This first fill is done in setup, so every benchmark starts from a loaded tab.
        tab->refresh_data();
    }
};

// Built on first use; main() ends it before the application object.
std::unique_ptr<World> g_world;

World& world() {
    // The world is built by whichever benchmark runs first, before its timed loop starts.
    if (!g_world) g_world = std::make_unique<World>();
    return *g_world;
}

// The process's resident memory, from /proc.
double resident_megabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm is the resident page count, converted here at 4,096 bytes a page:
    // 25,600 pages give 100 MB. The result is 0 when /proc is missing or the line is short.
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024 * 1024) : 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    // The steady clock is unaffected by changes to the wall clock.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ListEntries(benchmark::State& state) {
    World& w = world();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(w.service.list_entries());
        total += seconds_since(start);
    }
    // Example: 5 iterations totalling 1.0 s give 0.2 s.
    g_list_entries_seconds = total / static_cast<double>(state.iterations());
}

void BM_RefreshData(benchmark::State& state) {
    World& w = world();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        w.tab->refresh_data();
        total += seconds_since(start);
    }
    // Read after the loop, so the figure includes the whole world with its 100,000 notes and the
    // tab.
    state.counters["resident_mb"] = resident_megabytes();
    // Example: a refresh mean of 0.3 s against 0.2 s for list_entries gives 1.5, against the goal
    // of 2.
    if (g_list_entries_seconds > 0) {
        state.counters["ratio_to_list_entries"] =
            total / static_cast<double>(state.iterations()) / g_list_entries_seconds;
    }
}

// Each iteration is one typed character: the text grows by one letter or
// loses it again, so every change is a real edit. The median of the single
// keystrokes is reported in milliseconds.
template <typename Type>
void keystrokes(benchmark::State& state, Type&& type) {
    World& w = world();
    // Resets whatever filter text an earlier benchmark left, so the first keystroke starts from
    // the full list.
    w.tab->_clear_filters();
    std::vector<double> times;
    bool longer = false;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        type(*w.tab, longer);
        times.push_back(seconds_since(start));
        // The first iteration sets the shorter text and the next the longer. Because the text
        // alternates, every call differs from the one before.
        longer = !longer;
    }
    // Cleared again so the benchmarks that follow see the unfiltered tab.
    w.tab->_clear_filters();
    std::sort(times.begin(), times.end());
    // With 21 iterations, index 10 is the exact middle value. For an even count it would take the
    // upper of the two middle values.
    state.counters["median_ms"] = times[times.size() / 2] * 1000;
}

void BM_SearchKeystroke(benchmark::State& state) {
    keystrokes(state, [](NotesEventsTab& tab, bool longer) {
        // Both texts are prefixes of "meeting", so each pass keeps a non-empty match set.
        tab.text_filter->setText(longer ? QStringLiteral("meetin") : QStringLiteral("meeti"));
    });
}

void BM_MainCategoryKeystroke(benchmark::State& state) {
    keystrokes(state, [](NotesEventsTab& tab, bool longer) {
        // The two texts differ by one character, so each call is a real edit of the Main Category
        // text, which starts the sub-category query and a filter pass.
        tab.main_filter->setEditText(longer ? QStringLiteral("category 12") : QStringLiteral("category 1"));
    });
}

// ------------------------------------------------------------------ import ---

std::filesystem::path import_file() {
    // The static initializer writes the CSV only once per process, inside the world's temporary
    // directory. It is first called before a timed loop.
    static const std::filesystem::path path = [] {
        const std::filesystem::path p =
            std::filesystem::path(world().dir.path().toStdString()) / "import.csv";
        // The CSV holds the same records that are already in the table.
        NotesEventsTab::_write_csv(p, world().notes);
        return p;
    }();
    return path;
}

// Called while timing is paused. Emptying the table leaves no rows to meet as duplicates, so each
// import inserts all 100,000 rows.
void empty_table(World& w) {
    w.database.connect([](Connection& c) { c.execute(QStringLiteral("DELETE FROM notes_events")); });
}

void BM_BareImport(benchmark::State& state) {
    World& w = world();
    const std::filesystem::path path = import_file();
    csv_file::ReadRules rules;
    // The same headers and file and row limits as the tab's import, so the bare reader does equal
    // checking work.
    rules.headers = NOTES_EVENTS_HEADERS;
    rules.max_file_bytes = MAX_IMPORT_FILE_BYTES;
    rules.max_rows = MAX_IMPORT_ROWS;
    rules.field_count_message = [](qint64, qsizetype) { return QString(); };
    const QString insert = QStringLiteral(
        "INSERT INTO notes_events ( ne_ID, ne_entryDate, ne_mainCategory, ne_subCategory, ne_eventNote, "
        "ne_deadline, ne_status ) VALUES (?, ?, ?, ?, ?, ?, ?)");
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        empty_table(w);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        std::vector<NoteEventRecord> records;
        // The callback gets the ID as its own argument; fields 1 to 6 are moved out of the row
        // list into the record in column order.
        csv_file::read_file(path, rules, [&](qint64, qint64 id, QStringList& f) {
            records.push_back(NoteEventRecord{id, std::move(f[1]), std::move(f[2]), std::move(f[3]),
                                              std::move(f[4]), std::move(f[5]), std::move(f[6])});
        });
        w.database.connect([&](Connection& c) {
            // One Params object is reused by assignment for every row.
            Params params;
            for (const NoteEventRecord& r : records) {
                // An empty sub-category or deadline goes in as a default Value rather than an
                // empty string.
                params = {r.record_id,     r.entry_datetime,
                          r.main_category, r.subcategory.isEmpty() ? Value() : Value(r.subcategory),
                          r.event_note,    r.deadline.isEmpty() ? Value() : Value(r.deadline),
                          r.status};
                c.execute(insert, params);
            }
        });
        total += seconds_since(start);
    }
    // This mean is the denominator of ratio_to_bare_import.
    g_bare_import_seconds = total / static_cast<double>(state.iterations());
}

void BM_TabImport(benchmark::State& state) {
    World& w = world();
    const std::filesystem::path path = import_file();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        empty_table(w);
        state.ResumeTiming();
        // The import's own steps between the two dialogs and the reload.
        const auto start = std::chrono::steady_clock::now();
        // The preview is checked against the emptied table, so no row is reported as already
        // present.
        const NoteEventImportPreview preview = w.service.preview_import(NotesEventsTab::_read_csv(path));
        // With SkipDuplicates::Yes against an empty table, every previewed row is inserted.
        benchmark::DoNotOptimize(w.service.import_entries(preview, SkipDuplicates::Yes));
        total += seconds_since(start);
    }
    // Example: a tab import mean of 1.2 s against a bare mean of 1.0 s gives 1.2, against the goal
    // of 1.5.
    if (g_bare_import_seconds > 0) {
        state.counters["ratio_to_bare_import"] =
            total / static_cast<double>(state.iterations()) / g_bare_import_seconds;
    }
}

}  // namespace

// The order of registration is the run order: each baseline comes before the benchmark whose ratio
// reads its global.
BENCHMARK(BM_ListEntries)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RefreshData)->Unit(benchmark::kMillisecond)->Iterations(5);
// An odd iteration count makes the median of keystrokes a single measured value.
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK(BM_MainCategoryKeystroke)->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK(BM_BareImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TabImport)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // Defaults to the offscreen platform so the tab can be shown without a display. A value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object must exist before the world builds any widget.
    LorvanApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The world holds the tab widget, so it is destroyed here while the application object still
    // exists.
    g_world.reset();
    return 0;
}
