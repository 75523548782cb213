// DataTab: frame, load and emptying, the grid, the grid section and filters.

#include "data_tab.h"

#include "action_button.h"
#include "combo_refill_guard.h"
#include "errors.h"
#include "input_label.h"
#include "message_box.h"
#include "security_service.h"
#include "slot_guard.h"
#include "sql_connection.h"
#include "text_rules.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

namespace lorvan {

// Column order of the grid. _create_data_table looks up "Key", "Value", "Notes" and "Status" here
// by name to fix their widths, so those four names must stay spelled as the lookups spell them.
const QStringList TABLE_HEADERS = {
    QStringLiteral("ID"),           QStringLiteral("Entity"),         QStringLiteral("Main Category"),
    QStringLiteral("Sub Category"), QStringLiteral("Sub Category 2"), QStringLiteral("Key"),
    QStringLiteral("Value"),        QStringLiteral("Notes"),          QStringLiteral("Created"),
    QStringLiteral("Updated"),      QStringLiteral("Status"),
};

const QStringList STATUS_OPTIONS = {
    QStringLiteral("Active"),   QStringLiteral("InActive"), QStringLiteral("Review"),
    QStringLiteral("Check"),    QStringLiteral("New"),      QStringLiteral("In Progress"),
    QStringLiteral("Complete"),
};

// ------------------------------------------------------------------ frame ---

DataTab::DataTab(LorvanService& service) : QWidget(nullptr), service(service) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);

    // The grid section sits above the entry panel. Neither can be collapsed to zero height, and
    // the equal stretch factors and sizes split the space evenly as the tab resizes.
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setChildrenCollapsible(false);

    // The table has to exist first because the grid section puts it into its own layout. The grid
    // section, through its status bar, also creates the import and export buttons it connects.
    data_table = _create_data_table();
    data_grid_section = _create_data_grid_section();
    entry_panel = _create_entry_panel();

    splitter->addWidget(data_grid_section);
    splitter->addWidget(entry_panel);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({470, 470});
    layout->addWidget(splitter);

    connect(data_table, &DataTableWidget::item_selection_changed, this,
            guarded([this] { _load_selected_record(); }));
    connect(insert_button, &QPushButton::clicked, this, guarded([this] { _create_entry(); }));
    connect(copy_button, &QPushButton::clicked, this, guarded([this] { _copy_entry(); }));
    connect(update_button, &QPushButton::clicked, this, guarded([this] { _update_entry(); }));
    connect(delete_button, &QPushButton::clicked, this, guarded([this] { _delete_entry(); }));
    connect(main_category_combo, &QComboBox::currentTextChanged, this,
            guarded([this](const QString& text) { _main_category_changed(text); }));
    connect(subcategory1_combo, &QComboBox::currentTextChanged, this,
            guarded([this](const QString& text) { _subcategory1_changed(text); }));
    connect(subcategory2_combo, &QComboBox::currentTextChanged, this,
            guarded([this](const QString& text) { _subcategory2_changed(text); }));
}

// Both service calls run before anything on screen changes, so a failed load leaves the previous
// grid and combos as they were. A SecurityError empties the view without a message. Each other
// listed error shows its message and returns with the view unchanged.
void DataTab::refresh_data(std::optional<qint64> selected_record_id, bool require_filter) {
    std::vector<LorvanRecord> loaded;
    QStringList entities;
    try {
        loaded = service.list_entries();
        entities = service.category_values(QStringLiteral("main_category"));
    } catch (const SecurityError&) {
        reset_view();
        return;
    } catch (const sqlcipher::Error& error) {
        message_box::critical(this, QStringLiteral("Data Load Error"),
                              QStringLiteral("Unable to load data:\n\n") + error.message());
        return;
    } catch (const InvalidArgument& error) {
        message_box::critical(this, QStringLiteral("Data Load Error"),
                              QStringLiteral("Unable to load data:\n\n") + error.message());
        return;
    } catch (const RuntimeError& error) {
        message_box::critical(this, QStringLiteral("Data Load Error"),
                              QStringLiteral("Unable to load data:\n\n") + error.message());
        return;
    }

    records = LoadedRecords(std::move(loaded));
    // When the caller asks for it, the grid stays blank until a filter is entered, unless a record
    // is to be selected. Example: require_filter true with no id hides every row; the same call
    // with id 42 shows all rows.
    _hide_grid_until_filter = require_filter && !selected_record_id.has_value();
    _populate_table(records);
    // Each combo is refilled with its current text handed back, so what the user had typed
    // survives the reload wherever it is still offered.
    _set_combo_items(main_category_combo, entities, main_category_combo->currentText());
    _refresh_category_hierarchy();
    _set_filter_combo_items(main_category_search, entities, main_category_search->currentText());
    _refresh_subcategory1_filter();
    _refresh_status_filter();
    // The filters are applied once, after every filter combo has been refilled. The refills run
    // with the guard flag raised, so their own text changes did not apply the filters.
    _apply_grid_filters();
    // Selection comes last, after filtering, so the record's row has already been decided as shown
    // or hidden.
    if (selected_record_id) _select_record(*selected_record_id);
}

// Clears everything the tab shows without calling the service, which is why refresh_data can use
// it when the store refuses access. The filter combos lose their items as well as their text.
void DataTab::reset_view() {
    records.clear();
    selected_record_id.reset();
    _clear_filters(true);

    // Sorting is off while the rows are removed and is switched back on so that the next fill
    // finds it enabled.
    data_table->setSortingEnabled(false);
    data_table->table_model()->clear_rows();
    data_table->setSortingEnabled(true);
    release_freed_memory();

    _update_visible_row_count();
    for (QComboBox* combo :
         {main_category_combo, subcategory1_combo, subcategory2_combo, subcategory3_combo}) {
        combo->clear();
        combo->setEditText(QString());
    }
    _clear_form();
}

// ------------------------------------------------------------------- grid ---

DataTableWidget* DataTab::_create_data_table() {
    auto* table = new DataTableWidget();
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSortingEnabled(false);

    // Index -1 means no column starts sorted. Because the indicator is clearable, header clicks
    // can also return to the unsorted state.
    QHeaderView* header = table->horizontalHeader();
    header->setSortIndicatorClearable(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // Every column sizes to its contents except Key, Value, Notes and Status. Those four are
    // fixed, so long texts in them do not set the grid's width.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setMinimumSectionSize(30);
    for (const char* name : {"Key", "Value", "Notes", "Status"}) {
        header->setSectionResizeMode(static_cast<int>(TABLE_HEADERS.indexOf(QLatin1String(name))),
                                     QHeaderView::Fixed);
    }
    header->setStretchLastSection(false);
    table->verticalHeader()->setVisible(false);
    return table;
}

// Sorting is off during the fill and the sort indicator is reset to none. A reload therefore
// starts unsorted instead of keeping the previous load's sort column.
void DataTab::_populate_table(const LoadedRecords& loaded) {
    data_table->setSortingEnabled(false);
    data_table->table_model()->fill(loaded);
    data_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    data_table->setSortingEnabled(true);
    data_table->resize_flexible_columns();
    // The previous load's records are gone now; give their memory back.
    release_freed_memory();
}

void DataTab::_select_record(qint64 record_id) { data_table->select_record(record_id); }

// ----------------------------------------------------- grid section, filters ---

QWidget* DataTab::_create_data_grid_section() {
    auto* section = new QWidget();
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* panel = new QFrame();
    panel->setObjectName(QStringLiteral("gridSearchPanel"));
    panel->setStyleSheet(
        QStringLiteral("QFrame#gridSearchPanel {"
                       " background-color: palette(button);"
                       " border: 1px solid palette(mid);"
                       " border-radius: 6px;"
                       " }"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Input columns 1, 3 and 5 share the spare width. Label columns 0, 2 and 4 keep their natural
    // width.
    for (int column : {1, 3, 5}) grid->setColumnStretch(column, 1);

    const auto make_filter = [](const QString& placeholder) {
        auto* combo = new QComboBox();
        combo->setEditable(true);
        // Text typed into a filter never becomes a list item. The lists stay exactly the values
        // the service returns.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->lineEdit()->setPlaceholderText(placeholder);
        combo->lineEdit()->setClearButtonEnabled(true);
        return combo;
    };
    main_category_search = make_filter(QStringLiteral("Filter by entity"));
    subcategory1_search = make_filter(QStringLiteral("Filter by main category"));
    status_search = make_filter(QStringLiteral("Filter by status"));

    text_search = new QLineEdit();
    text_search->setPlaceholderText(
        QStringLiteral("Search Main Category, Sub Category, Sub Category 2, Key, Value and Notes"));
    text_search->setClearButtonEnabled(true);
    text_search->setToolTip(
        QStringLiteral("Searches Main Category, Sub Category, Sub Category 2, Key, Value and "
                       "Notes. Entity, dates and Status are excluded."));

    clear_filters_button = new QPushButton(QStringLiteral("CLEAR FILTERS"));
    clear_filters_button->setToolTip(QStringLiteral("Clear all grid filters"));
    _style_action_button(clear_filters_button, QStringLiteral("#6C757D"), QStringLiteral("#5C636A"),
                         QStringLiteral("#565E64"), QStringLiteral("#FFFFFF"));
    // Held to the search box's height, the button has less room than the shared
    // style's vertical padding and its text need, and the text would be cut at
    // top and bottom. The text is centred either way, so dropping the vertical
    // padding changes nothing else.
    clear_filters_button->setStyleSheet(
        clear_filters_button->styleSheet() +
        QStringLiteral("QPushButton { padding-top: 0px; padding-bottom: 0px; }"));
    // The height is read from the size hint once, at construction.
    clear_filters_button->setFixedHeight(text_search->sizeHint().height());

    grid->addWidget(label_input(new QLabel(QStringLiteral("Entity :")), main_category_search), 0, 0);
    grid->addWidget(main_category_search, 0, 1);
    grid->addWidget(label_input(new QLabel(QStringLiteral("Main Category :")), subcategory1_search), 0, 2);
    grid->addWidget(subcategory1_search, 0, 3);
    grid->addWidget(label_input(new QLabel(QStringLiteral("Status :")), status_search), 0, 4);
    grid->addWidget(status_search, 0, 5);
    grid->addWidget(label_input(new QLabel(QStringLiteral("Text Search :")), text_search), 1, 0);
    // The text search spans columns 1 to 4 and leaves column 5 for the clear button, below the
    // status filter.
    grid->addWidget(text_search, 1, 1, 1, 4);
    grid->addWidget(clear_filters_button, 1, 5, Qt::AlignVCenter);

    layout->addWidget(panel);
    layout->addWidget(data_table);
    layout->addWidget(_create_grid_status_bar());

    // Each filter combo refreshes only the filters below it. Entity refreshes main category and
    // status, main category refreshes status, and status refreshes nothing before re-applying.
    connect(main_category_search, &QComboBox::currentTextChanged, this,
            guarded([this](const QString& text) { _main_filter_changed(text); }));
    connect(subcategory1_search, &QComboBox::currentTextChanged, this,
            guarded([this](const QString& text) { _subcategory1_filter_changed(text); }));
    connect(status_search, &QComboBox::currentTextChanged, this,
            guarded([this](const QString& text) { _status_filter_changed(text); }));
    // The text box has no dependent filters, so any change re-applies the filters directly.
    connect(text_search, &QLineEdit::textChanged, this, guarded([this] { _apply_grid_filters(); }));
    connect(clear_filters_button, &QPushButton::clicked, this, guarded([this] { _clear_filters(); }));
    // These buttons were created by _create_grid_status_bar, which runs during this method, so
    // they exist by the time they are connected here.
    connect(import_data_button, &QPushButton::clicked, this, guarded([this] { _import_data(); }));
    connect(export_visible_button, &QPushButton::clicked, this, guarded([this] { _export_visible_data(); }));
    connect(export_all_button, &QPushButton::clicked, this, guarded([this] { _export_all_data(); }));
    return section;
}

QFrame* DataTab::_create_grid_status_bar() {
    auto* bar = new QFrame();
    bar->setObjectName(QStringLiteral("gridStatusBar"));
    bar->setStyleSheet(
        QStringLiteral("QFrame#gridStatusBar {"
                       " background-color: palette(alternate-base);"
                       " border: 1px solid palette(dark);"
                       " border-radius: 4px;"
                       " }"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);

    visible_row_count_edit = new QLineEdit(QStringLiteral("0"));
    visible_row_count_edit->setReadOnly(true);
    visible_row_count_edit->setAlignment(Qt::AlignCenter);
    visible_row_count_edit->setFixedWidth(70);
    visible_row_count_edit->setToolTip(QStringLiteral("Number of rows currently visible in the data grid"));

    import_data_button = new QPushButton(QStringLiteral("IMPORT DATA"));
    import_data_button->setToolTip(QStringLiteral("Import records from an unencrypted Lorvan CSV export"));
    export_visible_button = new QPushButton(QStringLiteral("EXPORT VISIBLE"));
    export_visible_button->setToolTip(
        QStringLiteral("Export all currently visible grid rows to an unencrypted CSV file"));
    export_all_button = new QPushButton(QStringLiteral("EXPORT ALL DATA"));
    export_all_button->setToolTip(QStringLiteral("Export every database record to an unencrypted CSV file"));

    layout->addWidget(label_input(new QLabel(QStringLiteral("Rows in view :")), visible_row_count_edit));
    layout->addWidget(visible_row_count_edit);
    layout->addStretch();
    layout->addWidget(import_data_button);
    layout->addWidget(export_visible_button);
    layout->addWidget(export_all_button);
    return bar;
}

// The four filter texts are folded once, before the per-row test. Each row is then compared
// against the model's pre-folded cells. A row is shown only when the three combo filters and the
// text search all match, and the text search may match any cell from Main Category through Notes.
void DataTab::_apply_grid_filters() {
    const std::string entity = fold_filter_text(main_category_search->currentText());
    const std::string main_category = fold_filter_text(subcategory1_search->currentText());
    const std::string status = fold_filter_text(status_search->currentText());
    const std::string search = fold_filter_text(text_search->text());

    const bool active = !entity.empty() || !main_category.empty() || !status.empty() || !search.empty();
    // Hide-until-filter ends with the first active filter and does not come back when that filter
    // is cleared. Example: after a load that required a filter, typing "a" shows the matches, and
    // deleting it again shows all rows.
    const bool hide_all = _hide_grid_until_filter && !active;
    if (active) _hide_grid_until_filter = false;

    DataTableModel* model = data_table->table_model();
    using Cell = DataTableModel::FoldedCell;
    model->set_shown_rows([&](int row) {
        // hide_all is fixed before the predicate runs, so it hides every row alike without looking
        // at any cell.
        if (hide_all) return false;
        const auto& cells = model->folded(row);
        return cells.cell_contains(Cell::Entity, entity) &&
               cells.cell_contains(Cell::MainCategory, main_category) &&
               cells.cell_contains(Cell::Status, status) &&
               cells.any_cell_contains(Cell::MainCategory, Cell::Notes, search);
    });
    _update_visible_row_count();
}

// Export Visible needs at least one shown row. Export All needs only one loaded record, even when
// filters hide every row.
void DataTab::_update_visible_row_count() {
    const int visible = data_table->table_model()->rowCount();
    visible_row_count_edit->setText(QString::number(visible));
    export_visible_button->setEnabled(visible > 0);
    export_all_button->setEnabled(!records.empty());
}

// The offered main categories are those the service lists under the entity filter's current text.
// A typed value survives only if it matches one of them after stripping and case folding, and it
// is then replaced by the list's own spelling; otherwise the filter's text is cleared.
void DataTab::_refresh_subcategory1_filter() {
    CategoryParents parents;
    parents.main_category = main_category_search->currentText();
    const QStringList values = service.category_values(QStringLiteral("subcategory1"), parents);
    const QString kept = _retain_matching_value(subcategory1_search->currentText(), values);
    _set_filter_combo_items(subcategory1_search, values, kept);
}

// Status choices depend on both filters above it, so this runs after any change to either of them.
void DataTab::_refresh_status_filter() {
    CategoryParents parents;
    parents.main_category = main_category_search->currentText();
    parents.subcategory1 = subcategory1_search->currentText();
    const QStringList values = service.category_values(QStringLiteral("status"), parents);
    const QString kept = _retain_matching_value(status_search->currentText(), values);
    _set_filter_combo_items(status_search, values, kept);
}

// Returns at once while a refill is running, so a refill's own text changes cannot start another
// refill.
void DataTab::_main_filter_changed(const QString&) {
    if (_updating_filter_combos) return;
    _refresh_subcategory1_filter();
    _refresh_status_filter();
    _apply_grid_filters();
}

void DataTab::_subcategory1_filter_changed(const QString&) {
    if (_updating_filter_combos) return;
    _refresh_status_filter();
    _apply_grid_filters();
}

void DataTab::_status_filter_changed(const QString&) {
    if (_updating_filter_combos) return;
    _apply_grid_filters();
}

// The flag is raised by hand here, not with ComboRefillGuard. On both the normal and the throwing
// path it is set to false rather than back to its earlier value. Without clear_options the entity
// filter keeps its items and loses only its text.
void DataTab::_clear_filters(bool clear_options) {
    _updating_filter_combos = true;
    try {
        main_category_search->setEditText(QString());
        for (QComboBox* combo : {subcategory1_search, status_search}) {
            combo->clear();
            combo->setEditText(QString());
        }
        if (clear_options) {
            main_category_search->clear();
            main_category_search->setEditText(QString());
        }
    } catch (...) {
        _updating_filter_combos = false;
        throw;
    }
    _updating_filter_combos = false;

    {
        // With the text box's signals blocked, clearing it does not re-apply the filters; the
        // single _apply_grid_filters at the end covers it.
        const QSignalBlocker blocker(text_search);
        text_search->clear();
    }
    // When the options are cleared too, as reset_view does after emptying the data, the dependent
    // filters stay empty and the service is not asked again.
    if (!clear_options) {
        _refresh_subcategory1_filter();
        _refresh_status_filter();
    }
    _apply_grid_filters();
}

void DataTab::_set_filter_combo_items(QComboBox* combo, const QStringList& values,
                                      const QString& current_text) {
    refill_combo(combo, values, current_text, _updating_filter_combos);
}

// Example: a typed " STRASSE " against the values ["Straße"] strips to "STRASSE", and both fold to
// "strasse", so "Straße" is returned. Text that matches nothing, or is only white space, gives an
// empty string, so the filter is cleared.
QString DataTab::_retain_matching_value(const QString& current_text, const QStringList& values) {
    const QString text = text_rules::strip(current_text);
    if (text.isEmpty()) return QString();
    const QString folded = text_rules::casefold(text);
    for (const QString& value : values) {
        if (text_rules::casefold(value) == folded) return value;
    }
    return QString();
}

// Forwards unchanged to the shared free function, so this tab's buttons look like the other data
// tabs' buttons.
void DataTab::_style_action_button(QPushButton* button, const QString& background, const QString& hover,
                                   const QString& pressed, const QString& foreground) {
    style_action_button(button, background, hover, pressed, foreground);
}

}  // namespace lorvan
