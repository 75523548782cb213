// Costs of the "Keys and Values" tab with 100,000 entries, each against a bare
// baseline timed in the same iteration. The reported time is the tab's; the
// counters give both medians in ms and the ratio of the medians.
//
// MemoryWithEntriesLoaded: resident memory that loading the entries into the
//   tab adds (records, folded filter texts, model), against the size of their
//   CSV export. Goal: ratio <= 10. Runs first, in a process that has not yet
//   built large lists of its own.
// RefreshVsList: refresh_data (load, the Entity choices, the form's and the
//   filters' category queries, model fill, filter pass, the view's layout)
//   against list_entries alone. Goal: ratio <= 2.
// SearchKeystroke: one character typed in the search box. pass_ms is the
//   filter pass (the handler: fold the filter texts, test every row, hand the
//   shown rows to the view, recount), compared in `ratio` with a bare loop over
//   the same folded cell texts; keystroke_ms adds the view catching up (layout,
//   content-sized columns, painting). Goals: keystroke_ms <= 50, ratio <= 1.5.
// EntityKeystroke / MainCategoryKeystroke: one character typed in the Entity or
//   the Main Category filter, whose choices are queried before the filter
//   pass. Goal: median <= 150 ms.
// ImportVsBare: a 100,000-row CSV import from reading the file to the commit
//   (reader, service check, insert) against the bare reader plus a bare
//   prepared INSERT loop in one transaction. Goal: ratio <= 1.5.
// ExportVsBare: writing 100,000 loaded records as CSV against a bare loop that
//   formats the same records as UTF-8 CSV and writes them. Goal: ratio <= 1.5.

#include "csv_file.h"
#include "lorvan_repository.h"
#include "lorvan_service.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "ui/data_tab.h"
#include "ui/lorvan_application.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include "support/bare_sqlite.h"
#include "support/record_bench.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using lorvan::bench::bare_prepare;
using lorvan::bench::bare_run;
using lorvan::bench::check;

using namespace lorvan;
using Clock = std::chrono::steady_clock;

constexpr int ENTRIES = 100000;
const QString PASSWORD = QStringLiteral("benchmark password");

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

void report(benchmark::State& state, const char* name, const std::vector<double>& tab_ms,
            const std::vector<double>& bare_ms) {
    state.counters[std::string(name) + "_ms"] = median(tab_ms);
    state.counters["bare_ms"] = median(bare_ms);
    state.counters["ratio"] = median(tab_ms) / median(bare_ms);
}

sqlite3* bare_open(const std::filesystem::path& path) {
    sqlite3* db = lorvan::bench::bare_open(path, PASSWORD);
    bare_run(db, "PRAGMA busy_timeout = 5000");
    bare_run(db, "PRAGMA cache_size = -65536");  // as the store's own connection
    return db;
}

// Entry i of the generated data: 60 entities, a few hundred category paths,
// keys of which about a third are masked, values, notes on every other entry.
LorvanRecord make_record(int i) {
    static const char* const entities[] = {"Bank", "Riverbank", "Shop",  "Mail",
                                           "Work", "Home",      "Cloud", "Café"};
    static const char* const categories[] = {"Login",   "Cards",  "Accounts", "Servers",
                                             "Devices", "Straße", "Travel"};
    static const char* const keys[] = {"Username",       "Password", "Email",  "PIN code",
                                       "Account number", "Host",     "API key"};
    LorvanRecord r;
    r.record_id = i + 1;
    r.main_category = QString::fromUtf8(entities[i % 8]) + QStringLiteral(" %1").arg(i % 60);
    r.subcategory1 = QString::fromUtf8(categories[(i / 3) % 7]);
    r.subcategory2 = i % 4 ? QStringLiteral("Group %1").arg(i % 9) : QString();
    r.subcategory3 = i % 5 ? QString() : QStringLiteral("Detail %1").arg(i % 4);
    r.key = QString::fromUtf8(keys[i % 7]) + QStringLiteral(" %1").arg(i % 97);
    r.value = QStringLiteral("value-%1-%2").arg(i).arg(QString::number(i * 7919, 36));
    r.notes = i % 2 ? QStringLiteral("Note %1, renewed yearly; see \"contract\"").arg(i) : QString();
    r.created = QStringLiteral("2024-01-%1 10:%2:00")
                    .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'));
    r.updated = r.created;
    r.status = STATUS_OPTIONS[i % STATUS_OPTIONS.size()];
    return r;
}

// Inserts the generated entries with a bare statement, one at a time, so the
// process holds no large list of its own before the tab loads them.
void insert_bare(sqlite3* db, int first_id, int count) {
    bare_run(db, "BEGIN");
    sqlite3_stmt* statement = bare_prepare(db, record_bench::ENTRY_INSERT_SQL);
    for (int i = 0; i < count; ++i) {
        record_bench::bind_entry(statement, make_record(first_id - 1 + i));
        check(sqlite3_step(statement), db, "step");
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    bare_run(db, "COMMIT");
}

// One unlocked store with the entries, and one tab over it, for the run.
struct Bench {
    QTemporaryDir dir;
    std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / "lorvan.db";
    Database database{path};
    SecurityService security{database};
    LorvanRepository repository{database};
    LorvanService service{repository, security};
    std::unique_ptr<DataTab> tab;

    Bench() {
        database.initialize();
        security.set_password(PASSWORD);
        sqlite3* db = bare_open(path);
        insert_bare(db, 1, ENTRIES);
        sqlite3_close_v2(db);
    }

    DataTab& shown_tab() {
        if (!tab) {
            tab = std::make_unique<DataTab>(service);
            tab->resize(1400, 900);
            tab->show();
            tab->refresh_data();
            QCoreApplication::processEvents();
        }
        return *tab;
    }
};

// Made on first use; destroyed by main() while the application object lives.
std::unique_ptr<Bench> bench_instance;

Bench& bench() {
    if (!bench_instance) bench_instance = std::make_unique<Bench>();
    return *bench_instance;
}

// Runs the event loop until the view has laid itself out again.
void settle() { QCoreApplication::processEvents(); }

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

void MemoryWithEntriesLoaded(benchmark::State& state) {
    Bench& b = bench();
    const auto csv = std::filesystem::path(b.dir.path().toStdString()) / "memory.csv";
    double growth_mib = 0;
    double total_mib = 0;
    // The store's page cache and what a listing leaves behind are the store's
    // and the allocator's, not the tab's: warm the one and return the other.
    benchmark::DoNotOptimize(b.service.list_entries().size());
    for (auto _ : state) {
        malloc_trim(0);
        const long before = rss_kib();
        DataTab& tab = b.shown_tab();
        settle();
        const long after = rss_kib();
        growth_mib = (after - before) / 1024.0;
        total_mib = after / 1024.0;
        DataTab::_write_records_csv(csv, tab.records.list());
    }
    const double csv_mib = static_cast<double>(std::filesystem::file_size(csv)) / (1024.0 * 1024.0);
    state.counters["rss_growth_MiB"] = growth_mib;
    state.counters["rss_total_MiB"] = total_mib;
    state.counters["csv_MiB"] = csv_mib;
    state.counters["ratio"] = growth_mib / csv_mib;
}

void RefreshVsList(benchmark::State& state) {
    Bench& b = bench();
    DataTab& tab = b.shown_tab();
    std::vector<double> tab_ms, bare_ms;
    for (auto _ : state) {
        auto start = Clock::now();
        const std::vector<LorvanRecord> listed = b.service.list_entries();
        const auto bare_time = Clock::now() - start;
        benchmark::DoNotOptimize(listed.data());

        start = Clock::now();
        tab.refresh_data();
        settle();
        const auto tab_time = Clock::now() - start;
        bare_ms.push_back(ms(bare_time));
        tab_ms.push_back(ms(tab_time));
        state.SetIterationTime(std::chrono::duration<double>(tab_time).count());
    }
    report(state, "refresh", tab_ms, bare_ms);
}

// The same tests as the tab's filter pass, over the same folded texts.
int bare_filter_pass(const DataTableModel& model, const QString& search) {
    const std::string needle = fold_filter_text(search);
    const std::string none;
    using Cell = DataTableModel::FoldedCell;
    int shown = 0;
    for (int row = 0; row < model.source_row_count(); ++row) {
        const auto cells = model.folded(row);
        if (cells.cell_contains(Cell::Entity, none) && cells.cell_contains(Cell::MainCategory, none) &&
            cells.cell_contains(Cell::Status, none) &&
            cells.any_cell_contains(Cell::MainCategory, Cell::Notes, needle)) {
            ++shown;
        }
    }
    return shown;
}

// Typing these, one character at a time, then clearing the box again.
const QStringList TYPED = {QStringLiteral("r"),    QStringLiteral("re"),    QStringLiteral("ren"),
                           QStringLiteral("rene"), QStringLiteral("renew"), QStringLiteral("s"),
                           QStringLiteral("st"),   QStringLiteral("str"),   QStringLiteral("stra"),
                           QStringLiteral("5"),    QStringLiteral("55")};

void SearchKeystroke(benchmark::State& state) {
    Bench& b = bench();
    DataTab& tab = b.shown_tab();
    tab.refresh_data();
    settle();
    const DataTableModel& model = *tab.data_table->table_model();
    std::vector<double> tab_ms, bare_ms, pass_ms;
    int step = 0;
    for (auto _ : state) {
        const QString text = TYPED[step++ % TYPED.size()];
        auto start = Clock::now();
        benchmark::DoNotOptimize(bare_filter_pass(model, text));
        const auto bare_time = Clock::now() - start;

        start = Clock::now();
        tab.text_search->setText(text);
        const auto pass_time = Clock::now() - start;
        settle();
        const auto tab_time = Clock::now() - start;
        bare_ms.push_back(ms(bare_time));
        tab_ms.push_back(ms(tab_time));
        pass_ms.push_back(ms(pass_time));
        state.SetIterationTime(std::chrono::duration<double>(tab_time).count());
    }
    tab.text_search->clear();
    report(state, "pass", pass_ms, bare_ms);
    state.counters["keystroke_ms"] = median(tab_ms);
}

void type_into_filter(benchmark::State& state, QComboBox* combo, const QStringList& typed) {
    Bench& b = bench();
    DataTab& tab = b.shown_tab();
    std::vector<double> tab_ms;
    int step = 0;
    for (auto _ : state) {
        const QString text = typed[step++ % typed.size()];
        const auto start = Clock::now();
        combo->setEditText(text);
        settle();
        const auto tab_time = Clock::now() - start;
        tab_ms.push_back(ms(tab_time));
        state.SetIterationTime(std::chrono::duration<double>(tab_time).count());
    }
    tab.clear_filters_button->click();
    state.counters["keystroke_ms"] = median(tab_ms);
}

void EntityKeystroke(benchmark::State& state) {
    Bench& b = bench();
    type_into_filter(
        state, b.shown_tab().main_category_search,
        {QStringLiteral("B"), QStringLiteral("Ba"), QStringLiteral("Ban"), QStringLiteral("Bank"),
         QStringLiteral("Bank "), QStringLiteral("Bank 4"), QStringLiteral("Bank 40")});
}

void MainCategoryKeystroke(benchmark::State& state) {
    Bench& b = bench();
    DataTab& tab = b.shown_tab();
    tab.main_category_search->setEditText(QStringLiteral("Bank 40"));
    type_into_filter(state, tab.subcategory1_search,
                     {QStringLiteral("L"), QStringLiteral("Lo"), QStringLiteral("Log"),
                      QStringLiteral("Logi"), QStringLiteral("Login")});
}

void ImportVsBare(benchmark::State& state) {
    Bench& b = bench();
    DataTab& tab = b.shown_tab();
    tab.refresh_data();
    const auto csv = std::filesystem::path(b.dir.path().toStdString()) / "import.csv";
    DataTab::_write_records_csv(csv, tab.records.list());
    tab.reset_view();

    sqlite3* db = bare_open(b.path);
    std::vector<double> tab_ms, bare_ms;
    for (auto _ : state) {
        b.database.execute(QStringLiteral("DELETE FROM lorvan"));

        auto start = Clock::now();
        {
            const std::vector<LorvanRecord> read = DataTab::_read_import_csv(csv);
            bare_run(db, "BEGIN");
            sqlite3_stmt* statement = bare_prepare(db, record_bench::ENTRY_INSERT_SQL);
            for (const LorvanRecord& r : read) {
                record_bench::bind_entry(statement, r);
                check(sqlite3_step(statement), db, "step");
                sqlite3_reset(statement);
            }
            sqlite3_finalize(statement);
            bare_run(db, "COMMIT");
        }
        const auto bare_time = Clock::now() - start;
        bare_run(db, "DELETE FROM lorvan");

        start = Clock::now();
        {
            const ImportPreview preview = b.service.preview_import(DataTab::_read_import_csv(csv));
            b.service.import_entries(preview, SkipDuplicates::Yes);
        }
        const auto tab_time = Clock::now() - start;
        bare_ms.push_back(ms(bare_time));
        tab_ms.push_back(ms(tab_time));
        state.SetIterationTime(std::chrono::duration<double>(tab_time).count());
    }
    sqlite3_close_v2(db);
    report(state, "import", tab_ms, bare_ms);
}

// A plain CSV writer: the same bytes, without the tab's writer.
void bare_export(const std::filesystem::path& path, const std::vector<LorvanRecord>& records) {
    const auto field = [](const QString& text) {
        if (text.contains(u',') || text.contains(u'"') || text.contains(u'\r') || text.contains(u'\n')) {
            QString quoted = text;
            quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            return QStringLiteral("\"") + quoted + QStringLiteral("\"");
        }
        return text;
    };
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("open");
    file.write("\xEF\xBB\xBF");
    file.write(TABLE_HEADERS.join(u',').toUtf8() + "\r\n");
    for (const LorvanRecord& r : records) {
        const QString line = QString::number(r.record_id) + u',' + field(r.main_category) + u',' +
                             field(r.subcategory1) + u',' + field(r.subcategory2) + u',' +
                             field(r.subcategory3) + u',' + field(r.key) + u',' + field(r.value) + u',' +
                             field(r.notes) + u',' + field(r.created) + u',' + field(r.updated) + u',' +
                             field(r.status) + QStringLiteral("\r\n");
        file.write(line.toUtf8());
    }
    file.close();
}

void ExportVsBare(benchmark::State& state) {
    Bench& b = bench();
    DataTab& tab = b.shown_tab();
    tab.refresh_data();
    const std::vector<LorvanRecord>& records = tab.records.list();
    const auto dir = std::filesystem::path(b.dir.path().toStdString());
    std::vector<double> tab_ms, bare_ms;
    for (auto _ : state) {
        auto start = Clock::now();
        bare_export(dir / "bare.csv", records);
        const auto bare_time = Clock::now() - start;

        start = Clock::now();
        DataTab::_write_records_csv(dir / "tab.csv", records);
        const auto tab_time = Clock::now() - start;
        bare_ms.push_back(ms(bare_time));
        tab_ms.push_back(ms(tab_time));
        state.SetIterationTime(std::chrono::duration<double>(tab_time).count());
    }
    if (std::filesystem::file_size(dir / "bare.csv") != std::filesystem::file_size(dir / "tab.csv")) {
        state.SkipWithError("the two exports differ");
    }
    report(state, "export", tab_ms, bare_ms);
}

BENCHMARK(MemoryWithEntriesLoaded)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RefreshVsList)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SearchKeystroke)->Iterations(33)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EntityKeystroke)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MainCategoryKeystroke)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ImportVsBare)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ExportVsBare)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    lorvan::LorvanApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench_instance.reset();
    return 0;
}
