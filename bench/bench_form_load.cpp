// Selecting a record loads its text into the entry form of its tab, and the
// grids show the record's cells. Measured for both tabs ("Keys and Values":
// Notes; "Notes and Events": Event / Note) with a normal note (text:0), an
// unbroken line of 1,000,000 characters (text:1) and one of 50,000,000
// (text:2, about what the CSV import accepts in one field), and for
// comparison 50,000,000 characters in lines of 80 (text:3).
//
// DataTabNotes, NotesEventsTabEventNote: the form alone, each text against a
// bare copy of the same text, the least any field must do with it.
//   program_ms  selecting the row until the form holds the text (fastest run)
//   baseline_ms the bare copy; ratio = program_ms / baseline_ms
//   paint_ms    the window catching up afterwards (the form's layout and
//               painting)
// A search that matches no row empties the grids, so that the form alone is
// measured there.
//
// DataTabGrid, NotesEventsTabGrid: a grid of two rows, one of them holding the
// text in its note column (cell:0) or in the content-sized Sub Category 2 /
// Sub Category column (cell:1), from the load to the repainted selection
// (fastest runs):
//   fill_ms     refresh_data: the service's listing and the grid's fill
//   list_ms     of which the service's listing alone (timed apart)
//   show_ms     the window catching up: column sizes, the first paint
//   select_ms   selecting the row (the form included) and the repaint
//   repaint_ms  one more paint of the grid with the row selected
//   total_ms    the sum, the benchmark's own time
//
// Goals: program_ms + paint_ms well under a second for every text; in the
// grids, show_ms and repaint_ms a few milliseconds whatever the text (a cell
// lays out only the start of a very long one), fill_ms within twice list_ms
// (as refresh_data against list_entries in bench_data_tab) and select_ms
// little more than the form's own load. Times are the GUI thread's CPU time,
// page faults included.

#include "ui/data_tab.h"
#include "ui/exact_text_edit.h"
#include "ui/lorvan_application.h"
#include "ui/notes_events_tab.h"

#include "support/record_bench.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace lorvan;
using record_bench::Clock;
using record_bench::Comparison;
using record_bench::ms;
using record_bench::timed;

enum Text { Normal, Unbroken1MB, Unbroken50MB, Lines50MB };

QString text_of(Text text) {
    switch (text) {
        case Normal: {
            QString note;
            for (int line = 0; line < 20; ++line) {
                note += QStringLiteral(
                            "Line %1: renewed yearly, see the contract in the blue folder; "
                            "call the office before the end of the month.\n")
                            .arg(line + 1);
            }
            return note.trimmed();
        }
        case Unbroken1MB:
            return QString(1000000, u'x');
        case Unbroken50MB:
            return QString(50000000, u'x');
        case Lines50MB: {
            QString lines(50000000, u'x');
            for (qsizetype end = 80; end < lines.size(); end += 81) lines[end] = u'\n';
            return lines;
        }
    }
    return {};
}

// One store with the three texts and a short note in each table, and both
// tabs over it, shown.
struct Forms {
    record_bench::Store store{"form_load.db"};
    qint64 data_short = 0;
    qint64 data_ids[4] = {};
    qint64 notes_short = 0;
    qint64 notes_ids[4] = {};
    std::unique_ptr<DataTab> data_tab;
    std::unique_ptr<NotesEventsTab> notes_tab;

    Forms() {
        const auto add_entry = [this](const QString& key, const QString& notes) {
            return store.lorvan_service.create_entry(EntryValues{QStringLiteral("Bench"),
                                                                 QStringLiteral("Texts"),
                                                                 {},
                                                                 {},
                                                                 key,
                                                                 QStringLiteral("value"),
                                                                 notes,
                                                                 QStringLiteral("Active")});
        };
        const auto add_note = [this](const QString& text) {
            return store.notes_service.create_entry(
                NoteEventValues{QStringLiteral("Bench"), {}, text, {}, {}});
        };
        data_short = add_entry(QStringLiteral("short"), QStringLiteral("-"));
        notes_short = add_note(QStringLiteral("-"));
        for (const Text text : {Normal, Unbroken1MB, Unbroken50MB, Lines50MB}) {
            const QString content = text_of(text);
            data_ids[text] = add_entry(QStringLiteral("text %1").arg(int(text)), content);
            notes_ids[text] = add_note(content);
        }
        data_tab = std::make_unique<DataTab>(store.lorvan_service);
        notes_tab = std::make_unique<NotesEventsTab>(store.notes_service);
        for (QWidget* tab : {static_cast<QWidget*>(data_tab.get()), static_cast<QWidget*>(notes_tab.get())}) {
            tab->resize(1400, 900);
            tab->show();
        }
        data_tab->refresh_data();
        notes_tab->refresh_data();
        data_tab->text_search->setText(QStringLiteral("no such text"));
        notes_tab->text_filter->setText(QStringLiteral("no such text"));
        QCoreApplication::processEvents();
    }
};

// Made on first use; destroyed by main() while the application object lives.
std::unique_ptr<Forms> forms_instance;

Forms& forms() {
    if (!forms_instance) forms_instance = std::make_unique<Forms>();
    return *forms_instance;
}

// Each iteration selects the record after the short one, so that every
// selection loads the form anew.
template <class Tab>
void load(benchmark::State& state, Tab& tab, ExactTextEdit* field, qint64 short_id, qint64 id) {
    const QString expected = text_of(Text(state.range(0)));
    double best_paint_ms = 1e300;
    bool loaded = false;
    {
        Comparison comparison(state);
        for (auto _ : state) {
            comparison.run(
                [&] {
                    tab._select_record(id);
                    loaded = true;
                },
                [&] {
                    QString copy(expected.constData(), expected.size());
                    benchmark::DoNotOptimize(copy.data());
                },
                [&] {
                    if (loaded) {
                        best_paint_ms =
                            std::min(best_paint_ms, ms(timed([] { QCoreApplication::processEvents(); })));
                    }
                    loaded = false;
                    tab._select_record(short_id);
                    QCoreApplication::processEvents();
                });
        }
    }
    state.counters["paint_ms"] = best_paint_ms;
    tab._select_record(id);
    if (field->text() != expected) state.SkipWithError("the form does not hold the text");
}

void DataTabNotes(benchmark::State& state) {
    Forms& f = forms();
    load(state, *f.data_tab, f.data_tab->notes_edit, f.data_short, f.data_ids[state.range(0)]);
}

void NotesEventsTabEventNote(benchmark::State& state) {
    Forms& f = forms();
    load(state, *f.notes_tab, f.notes_tab->event_note_edit, f.notes_short, f.notes_ids[state.range(0)]);
}

// Each text, three times, timed by the benchmark itself.
void each_text(benchmark::internal::Benchmark* b) {
    b->ArgName("text")
        ->Arg(Normal)
        ->Arg(Unbroken1MB)
        ->Arg(Unbroken50MB)
        ->Arg(Lines50MB)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(DataTabNotes)->Apply(each_text);
BENCHMARK(NotesEventsTabEventNote)->Apply(each_text);

// A tab over a store of two records: a short one and one holding the text in
// the given cell.
enum Cell { NoteCell, CategoryCell };

struct Grid {
    std::unique_ptr<record_bench::Store> store;
    std::unique_ptr<QWidget> tab;
    QTableView* table = nullptr;
    std::function<void()> list;
    std::function<void()> refresh;
    std::function<void(qint64)> select;
    qint64 short_id = 0;
    qint64 text_id = 0;
};

std::unique_ptr<record_bench::Store> new_store() {
    static int stores = 0;
    return std::make_unique<record_bench::Store>("grid_" + std::to_string(++stores) + ".db");
}

// The grid takes `tab` over, and times `service` and `tab` through it.
template <typename Service, typename Tab>
void attach_tab(Grid& grid, Service& service, Tab* tab, QTableView* table) {
    grid.tab.reset(tab);
    grid.table = table;
    grid.list = [&service] { benchmark::DoNotOptimize(service.list_entries().data()); };
    grid.refresh = [tab] { tab->refresh_data(); };
    grid.select = [tab](qint64 id) { tab->_select_record(id); };
}

Grid data_grid(const QString& text, Cell cell) {
    Grid grid;
    grid.store = new_store();
    const auto add = [&](const QString& content) {
        return grid.store->lorvan_service.create_entry(
            EntryValues{QStringLiteral("Bench"),
                        QStringLiteral("Texts"),
                        {},
                        cell == CategoryCell ? content : QStringLiteral("-"),
                        QStringLiteral("key"),
                        QStringLiteral("value"),
                        cell == NoteCell ? content : QStringLiteral("-"),
                        QStringLiteral("Active")});
    };
    grid.short_id = add(QStringLiteral("-"));
    grid.text_id = add(text);
    auto* tab = new DataTab(grid.store->lorvan_service);
    attach_tab(grid, grid.store->lorvan_service, tab, tab->data_table);
    return grid;
}

Grid notes_events_grid(const QString& text, Cell cell) {
    Grid grid;
    grid.store = new_store();
    const auto add = [&](const QString& content) {
        return grid.store->notes_service.create_entry(
            NoteEventValues{QStringLiteral("Bench"),
                            cell == CategoryCell ? content : QStringLiteral("-"),
                            cell == NoteCell ? content : QStringLiteral("-"),
                            {},
                            {}});
    };
    grid.short_id = add(QStringLiteral("-"));
    grid.text_id = add(text);
    auto* tab = new NotesEventsTab(grid.store->notes_service);
    attach_tab(grid, grid.store->notes_service, tab, tab->table);
    return grid;
}

void show_grid(benchmark::State& state, Grid grid) {
    // The form benchmarks' windows would repaint alongside (a blinking cursor
    // in a form holding 50,000,000 characters).
    forms_instance.reset();
    grid.tab->resize(1400, 900);
    grid.tab->show();
    QCoreApplication::processEvents();
    double best[4] = {1e300, 1e300, 1e300, 1e300};
    double best_list = 1e300;
    for (auto _ : state) {
        best_list = std::min(best_list, ms(timed(grid.list)));
        const double fill = ms(timed(grid.refresh));
        const double show = ms(timed([] { QCoreApplication::processEvents(); }));
        const double select = ms(timed([&] {
            grid.select(grid.text_id);
            QCoreApplication::processEvents();
        }));
        const double repaint = ms(timed([&] { grid.table->viewport()->repaint(); }));
        const double times[4] = {fill, show, select, repaint};
        for (int i = 0; i < 4; ++i) best[i] = std::min(best[i], times[i]);
        state.SetIterationTime((fill + show + select + repaint) / 1000);
        grid.select(grid.short_id);
        QCoreApplication::processEvents();
    }
    state.counters["list_ms"] = best_list;
    state.counters["fill_ms"] = best[0];
    state.counters["show_ms"] = best[1];
    state.counters["select_ms"] = best[2];
    state.counters["repaint_ms"] = best[3];
    state.counters["total_ms"] = best[0] + best[1] + best[2] + best[3];
    // The next store gets the disk space back.
    const std::filesystem::path path = grid.store->database.path();
    grid.tab.reset();
    grid.store.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
}

void DataTabGrid(benchmark::State& state) {
    show_grid(state, data_grid(text_of(Text(state.range(0))), Cell(state.range(1))));
}

void NotesEventsTabGrid(benchmark::State& state) {
    show_grid(state, notes_events_grid(text_of(Text(state.range(0))), Cell(state.range(1))));
}

// Each text in each cell, three times, timed by the benchmark itself.
void each_text_and_cell(benchmark::internal::Benchmark* b) {
    b->ArgNames({"text", "cell"})
        ->ArgsProduct({{Normal, Unbroken1MB, Unbroken50MB, Lines50MB}, {NoteCell, CategoryCell}})
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(DataTabGrid)->Apply(each_text_and_cell);
BENCHMARK(NotesEventsTabGrid)->Apply(each_text_and_cell);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    lorvan::LorvanApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    forms_instance.reset();
    return 0;
}
