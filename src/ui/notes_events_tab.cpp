// NotesEventsTab: frame, load and emptying, the list panel and the filters.

#include "notes_events_tab.h"

#include "combo_refill_guard.h"
#include "errors.h"
#include "input_label.h"
#include "message_box.h"
#include "security_service.h"
#include "slot_guard.h"
#include "sql_connection.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace lorvan {

namespace notes_events_tab {

// column_of finds grid columns by these exact texts, so a heading renamed here without its lookups
// makes column_of return -1 there.
const QStringList NOTES_EVENTS_HEADERS = {
    QStringLiteral("ID"),           QStringLiteral("Date / Time"),  QStringLiteral("Main Category"),
    QStringLiteral("Sub Category"), QStringLiteral("Event / Note"), QStringLiteral("Deadline"),
    QStringLiteral("Status"),
};

// _apply_filters turns a choice's position in this list into its Choice value (All, Overdue,
// DueToday, Upcoming, NoDeadline), so these entries must keep this order, and the first must stay
// the one that filters nothing.
const QStringList DEADLINE_FILTERS = {
    QStringLiteral("All Deadlines"), QStringLiteral("Overdue"),     QStringLiteral("Due Today"),
    QStringLiteral("Upcoming"),      QStringLiteral("No Deadline"),
};

}  // namespace notes_events_tab

using namespace notes_events_tab;

namespace {

// Returns the index of a heading in NOTES_EVENTS_HEADERS, e.g. "Status" gives 6 and "Event / Note"
// gives 4; a text not in the list gives -1.
int column_of(const char* heading) {
    return static_cast<int>(NOTES_EVENTS_HEADERS.indexOf(QLatin1String(heading)));
}

}  // namespace

// ------------------------------------------------------------------ frame ---

NotesEventsTab::NotesEventsTab(NotesEventsService& service) : QWidget(nullptr), service(service) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);

    // Neither panel can be dragged down to zero height; the equal stretch factors and equal start
    // sizes below split the height evenly between grid and form.
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setChildrenCollapsible(false);
    // The list panel first: the entry panel's handlers use the grid.
    splitter->addWidget(_create_list_panel());
    splitter->addWidget(_create_entry_panel());
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({470, 470});
    layout->addWidget(splitter);

    // Runs once both panels exist, because it touches the form's widgets and clears the grid's
    // selection.
    _prepare_new_entry();
}

// The load comes first; if it fails, the message is shown and the method returns before records
// changes, so grid, filters and form keep what they held. After a load, the steps run in order:
// records, grid rows, form categories, filter choices, filtering (which also updates the row
// count), and the selection.
void NotesEventsTab::refresh_data(std::optional<qint64> selected_record_id, bool require_filter) {
    std::vector<NoteEventRecord> loaded;
    // The lambda returns void, so "return load_failed(...)" shows the message and ends
    // refresh_data at once.
    const auto load_failed = [this](const char* text) {
        message_box::critical(
            this, QStringLiteral("Notes and Events Load Error"),
            QStringLiteral("Unable to load notes and events:\n\n") + QString::fromUtf8(text));
    };
    // Only these three error kinds are shown here; any other exception passes on to the caller.
    try {
        loaded = service.list_entries();
    } catch (const SecurityError& error) {
        return load_failed(error.what());
    } catch (const sqlcipher::Error& error) {
        return load_failed(error.what());
    } catch (const RuntimeError& error) {
        return load_failed(error.what());
    }

    records = LoadedNotesEvents(std::move(loaded));
    // A record to select overrides require_filter: refresh_data(42, true) leaves the flag false,
    // so record 42 is not hidden when it is selected.
    _hide_grid_until_filter = require_filter && !selected_record_id.has_value();
    _populate_table(records);
    _refresh_entry_categories();
    _refresh_filter_options();
    _apply_filters();
    // Selection comes last, once filtering has settled which rows the grid shows.
    if (selected_record_id) _select_record(*selected_record_id);
}

// Works without the service: clearing records first makes _update_visible_count at the end disable
// both export buttons, and _clear_filters(true) also empties the combos' item lists before it
// filters the emptied model.
void NotesEventsTab::reset_view() {
    records.clear();
    selected_record_id.reset();
    table->table_model()->clear_rows();
    _clear_filters(true);
    _prepare_new_entry();
    _update_visible_count();
}

// --------------------------------------------------------- list panel, grid ---

QFrame* NotesEventsTab::_create_list_panel() {
    auto* panel = new QFrame();
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(panel);

    auto* filter_panel = new QFrame();
    filter_panel->setObjectName(QStringLiteral("notesEventsSearchPanel"));
    filter_panel->setStyleSheet(
        QStringLiteral("QFrame#notesEventsSearchPanel {"
                       " background-color: palette(button);"
                       " border: 1px solid palette(mid);"
                       " border-radius: 6px;"
                       " }"));
    auto* grid = new QGridLayout(filter_panel);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Labels sit in columns 0, 2 and 4 and the inputs in 1, 3 and 5; only the input columns
    // stretch, so the labels keep their natural width.
    for (const int column : {1, 3, 5}) grid->setColumnStretch(column, 1);

    // Builds a right-aligned label and pairs it with its input through label_input.
    const auto label = [](const QString& text, QWidget* input) {
        auto* l = new QLabel(text);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label_input(l, input);
    };
    // The filter combos keep Qt's default insert policy: Enter adds the typed
    // text to the list until the next reload of the items.
    const auto editable_combo = [] {
        auto* combo = new QComboBox();
        combo->setEditable(true);
        return combo;
    };

    main_filter = editable_combo();
    // The main filter goes through _main_filter_changed so the sub-category choices follow it
    // before rows are filtered.
    connect(main_filter, &QComboBox::currentTextChanged, this, guarded([this] { _main_filter_changed(); }));
    sub_filter = editable_combo();
    connect(sub_filter, &QComboBox::currentTextChanged, this, guarded([this] { _apply_filters(); }));
    status_filter = editable_combo();
    connect(status_filter, &QComboBox::currentTextChanged, this, guarded([this] { _apply_filters(); }));
    // Not editable, so its text is always one of DEADLINE_FILTERS.
    deadline_filter = new QComboBox();
    // Filled before it is connected, so filling it filters nothing.
    deadline_filter->addItems(DEADLINE_FILTERS);
    connect(deadline_filter, &QComboBox::currentTextChanged, this, guarded([this] { _apply_filters(); }));
    text_filter = new QLineEdit();
    text_filter->setPlaceholderText(
        QStringLiteral("Search categories, event or note text, dates, and status"));
    connect(text_filter, &QLineEdit::textChanged, this, guarded([this] { _apply_filters(); }));
    clear_filters_button = new QPushButton(QStringLiteral("CLEAR FILTERS"));
    // false keeps the combos' item lists and only empties their typed text.
    connect(clear_filters_button, &QPushButton::clicked, this, guarded([this] { _clear_filters(false); }));

    grid->addWidget(label(QStringLiteral("Main Category :"), main_filter), 0, 0);
    grid->addWidget(main_filter, 0, 1);
    grid->addWidget(label(QStringLiteral("Sub Category :"), sub_filter), 0, 2);
    grid->addWidget(sub_filter, 0, 3);
    grid->addWidget(label(QStringLiteral("Status :"), status_filter), 0, 4);
    grid->addWidget(status_filter, 0, 5);
    grid->addWidget(label(QStringLiteral("Deadline :"), deadline_filter), 1, 0);
    grid->addWidget(deadline_filter, 1, 1);
    grid->addWidget(label(QStringLiteral("Search :"), text_filter), 1, 2);
    // The search box spans columns 3 and 4, leaving column 5 for the clear button.
    grid->addWidget(text_filter, 1, 3, 1, 2);
    grid->addWidget(clear_filters_button, 1, 5);
    layout->addWidget(filter_panel);

    table = new NotesEventsTableWidget();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Sorting stays on: the header's indicator (at first the ID column,
    // descending) is the user's choice and every refill re-sorts by it.
    table->setSortingEnabled(true);
    connect(table, &NotesEventsTableWidget::item_selection_changed, this,
            guarded([this] { _load_selected_record(); }));
    table->verticalHeader()->hide();
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The Event / Note column takes the width the other columns leave; Status gets a fixed width
    // from _set_status_column_width.
    header->setSectionResizeMode(column_of("Event / Note"), QHeaderView::Stretch);
    header->setSectionResizeMode(column_of("Status"), QHeaderView::Fixed);
    _set_status_column_width();
    layout->addWidget(table);

    auto* bottom = new QHBoxLayout();
    visible_count_edit = new QLineEdit(QStringLiteral("0"));
    bottom->addWidget(label_input(new QLabel(QStringLiteral("Rows in view :")), visible_count_edit));
    visible_count_edit->setReadOnly(true);
    visible_count_edit->setAlignment(Qt::AlignCenter);
    visible_count_edit->setFixedWidth(70);
    bottom->addWidget(visible_count_edit);
    bottom->addStretch();
    import_button = new QPushButton(QStringLiteral("IMPORT DATA"));
    connect(import_button, &QPushButton::clicked, this, guarded([this] { _import_data(); }));
    bottom->addWidget(import_button);
    export_visible_button = new QPushButton(QStringLiteral("EXPORT VISIBLE"));
    connect(export_visible_button, &QPushButton::clicked, this, guarded([this] { _export_visible_data(); }));
    bottom->addWidget(export_visible_button);
    export_all_button = new QPushButton(QStringLiteral("EXPORT ALL DATA"));
    connect(export_all_button, &QPushButton::clicked, this, guarded([this] { _export_all_data(); }));
    bottom->addWidget(export_all_button);
    layout->addLayout(bottom);
    return panel;
}

// The model is filled with today() so its deadline colours use the same day as the filters, and
// can be checked against a fixed day in tests.
void NotesEventsTab::_populate_table(const LoadedNotesEvents& loaded) {
    NotesEventsTableModel* model = table->table_model();
    model->fill(loaded, today());
    // The user's last sort (column and direction) survives every refill.
    const QHeaderView* header = table->horizontalHeader();
    model->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    // resizeColumnsToContents also resizes the fixed Status column, so its width has to be set
    // again afterwards.
    table->resizeColumnsToContents();
    _set_status_column_width();
}

// Status width is the widest status text plus 32 pixels, but never below
// STATUS_COLUMN_MINIMUM_WIDTH: a widest text of 80 px gives 130, one of 110 px gives 142.
void NotesEventsTab::_set_status_column_width() {
    const QFontMetrics metrics(table->font());
    int widest = 0;
    for (const QString& status : NOTES_EVENTS_STATUSES)
        widest = std::max(widest, metrics.horizontalAdvance(status));
    table->horizontalHeader()->resizeSection(column_of("Status"),
                                             std::max(STATUS_COLUMN_MINIMUM_WIDTH, widest + 32));
}

// ---------------------------------------------------------------- filters ---

void NotesEventsTab::_apply_filters() {
    // _updating_filters is set while combos are being refilled or cleared, so their programmatic
    // text changes do not filter the grid once per change.
    if (_updating_filters) return;
    // Every filter text is folded by fold_filter_text before it is compared with the model's
    // folded cells.
    const std::string main = fold_filter_text(main_filter->currentText());
    const std::string sub = fold_filter_text(sub_filter->currentText());
    const std::string status = fold_filter_text(status_filter->currentText());
    const QString deadline_choice = deadline_filter->currentText();
    const std::string search = fold_filter_text(text_filter->text());

    // The deadline filter counts as set whenever it is on anything other than "All Deadlines".
    const bool active = !main.empty() || !sub.empty() || !status.empty() || !search.empty() ||
                        deadline_choice != DEADLINE_FILTERS.at(0);
    // Rows are hidden only while the grid waits for a filter and none is set; the first set filter
    // ends the wait, so emptying the filters later shows every row instead of hiding them again.
    const bool hide_all = _hide_grid_until_filter && !active;
    if (active) _hide_grid_until_filter = false;

    enum class Choice { All, Overdue, DueToday, Upcoming, NoDeadline };
    // A text missing from DEADLINE_FILTERS gives -1, which is raised to 0 and so means All;
    // "Upcoming" is at index 3 and maps to Choice::Upcoming.
    const Choice choice =
        static_cast<Choice>(std::max<qsizetype>(0, DEADLINE_FILTERS.indexOf(deadline_choice)));
    // Read once, so every row is compared with the same day even if midnight passes during the
    // loop.
    const QDate now = today();

    using Column = NotesEventsTableModel::Column;
    using Kind = NotesEventsTableModel::DeadlineKind;
    NotesEventsTableModel* model = table->table_model();
    const auto deadline_passes = [&](int row) {
        // A deadline that is no date at all passes only "All Deadlines".
        const Kind kind = model->deadline_kind(row);
        switch (choice) {
            case Choice::All:
                return true;
            case Choice::NoDeadline:
                return kind == Kind::None;
            default:
                break;
        }
        // For Overdue, Due Today and Upcoming, only deadlines that are real dates can pass.
        if (kind != Kind::Date) return false;
        const QDate date = model->deadline_date(row);
        switch (choice) {
            case Choice::Overdue: {
                // A past deadline counts as overdue only while its status is in
                // INCOMPLETE_NOTES_EVENTS_STATUSES; the same past deadline on a status outside
                // that list does not pass.
                return date < now && INCOMPLETE_NOTES_EVENTS_STATUSES.contains(model->record(row).status);
            }
            case Choice::DueToday:
                return date == now;
            case Choice::Upcoming:
                return date > now;
            default:
                return false;
        }
    };
    // The model asks this predicate about each row; every filter must pass together, and the
    // search text may match any cell from Date / Time to Status.
    model->set_shown_rows([&](int row) {
        if (hide_all) return false;
        const NotesEventsTableModel::Folded::Row cells = model->folded(row);
        // The folded cells are numbered from FIRST_FOLDED_COLUMN, so each Column value is shifted
        // by it before being used as a cell index.
        constexpr int first = NotesEventsTableModel::FIRST_FOLDED_COLUMN;
        return cells.cell_contains(Column::MainCategory - first, main) &&
               cells.cell_contains(Column::SubCategory - first, sub) &&
               cells.cell_contains(Column::Status - first, status) && deadline_passes(row) &&
               cells.any_cell_contains(Column::DateTime - first, Column::Status - first, search);
    });
    _update_visible_count();
}

// Sub-category choices depend on the main filter's text, so they are rebuilt before the rows are
// filtered.
void NotesEventsTab::_main_filter_changed() {
    if (_updating_filters) return;
    _refresh_sub_filter();
    _apply_filters();
}

// The current texts are read before refilling and passed on, so refill_combo receives the user's
// choices along with the new values.
void NotesEventsTab::_refresh_filter_options() {
    const QString main = main_filter->currentText();
    const QString status = status_filter->currentText();
    _set_filter_values(main_filter, service.category_values(QStringLiteral("main_category")), main);
    _refresh_sub_filter();
    _set_filter_values(status_filter, NOTES_EVENTS_STATUSES, status);
}

// Only sub-categories under the main filter's current text are offered.
void NotesEventsTab::_refresh_sub_filter() {
    const QString sub = sub_filter->currentText();
    const QStringList values =
        service.category_values(QStringLiteral("subcategory"), main_filter->currentText());
    _set_filter_values(sub_filter, values, sub);
}

// refill_combo gets _updating_filters, the flag that _apply_filters and _main_filter_changed check
// before doing anything.
void NotesEventsTab::_set_filter_values(QComboBox* combo, const QStringList& values, const QString& current) {
    refill_combo(combo, values, current, _updating_filters);
}

// true also removes the combos' items (reset_view); false only empties their typed text (the CLEAR
// FILTERS button).
void NotesEventsTab::_clear_filters(bool clear_options) {
    {
        // The block closes the guard before _apply_filters runs below; that call returns at once
        // while _updating_filters is set.
        const ComboRefillGuard guard(_updating_filters);
        for (QComboBox* combo : {main_filter, sub_filter, status_filter}) {
            if (clear_options) {
                combo->clear();
            } else {
                combo->setEditText(QString());
            }
        }
        deadline_filter->setCurrentText(DEADLINE_FILTERS.at(0));
        text_filter->clear();
        // Clearing ends the wait for a filter: every row shows again.
        _hide_grid_until_filter = false;
    }
    _apply_filters();
}

// Export visible needs at least one row shown; export all needs only loaded records, whatever the
// filters hide.
void NotesEventsTab::_update_visible_count() {
    const int visible = table->table_model()->rowCount();
    visible_count_edit->setText(QString::number(visible));
    export_visible_button->setEnabled(visible > 0);
    export_all_button->setEnabled(!records.empty());
}

void NotesEventsTab::_select_record(qint64 record_id) { table->select_record(record_id); }

// Walks the shown rows in their displayed order, maps each row back through source_row to its
// record ID, and copies that record from records; an ID not found in records is skipped. The
// export therefore follows the grid's current sort and filters.
std::vector<NoteEventRecord> NotesEventsTab::_visible_records() const {
    std::vector<NoteEventRecord> visible;
    const NotesEventsTableModel* model = table->table_model();
    const int rows = model->rowCount();
    visible.reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        if (const NoteEventRecord* record = records.find(model->record_id(model->source_row(row)))) {
            visible.push_back(*record);
        }
    }
    return visible;
}

}  // namespace lorvan
