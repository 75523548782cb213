// Selecting a record loads its text into the entry form of its tab. Measured
// for both tabs ("Keys and Values": Notes; "Notes and Events": Event / Note)
// with a normal note (text:0), an unbroken line of 1,000,000 characters
// (text:1) and one of 50,000,000 (text:2, about what the CSV import accepts in
// one field), and for comparison 50,000,000 characters in lines of 80
// (text:3), each against a bare copy of the same text, the least any field
// must do with it.
//   program_ms  selecting the row until the form holds the text (fastest run)
//   baseline_ms the bare copy; ratio = program_ms / baseline_ms
//   paint_ms    the window catching up afterwards (the form's layout and
//               painting)
// A search that matches no row empties the grids, so that the form alone is
// measured: painting a grid cell that holds such a text is a cost of its own.
// Goal: program_ms + paint_ms well under a second for every text. Times are the
// GUI thread's CPU time, page faults included.

#include "ui/data_tab.h"
#include "ui/exact_text_edit.h"
#include "ui/lorvan_application.h"
#include "ui/notes_events_tab.h"

#include "support/record_bench.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include <memory>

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

BENCHMARK(DataTabNotes)
    ->ArgName("text")
    ->Arg(Normal)
    ->Arg(Unbroken1MB)
    ->Arg(Unbroken50MB)
    ->Arg(Lines50MB)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(NotesEventsTabEventNote)
    ->ArgName("text")
    ->Arg(Normal)
    ->Arg(Unbroken1MB)
    ->Arg(Unbroken50MB)
    ->Arg(Lines50MB)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
