#pragma once
// The "Notes and Events" tab: a seven-column grid of the notes and events with
// status and deadline colours, category, status, deadline and text filters,
// the entry form with an optional deadline (NEW, COPY, UPDATE, DELETE), and
// CSV export and import.
//
// The class is written in several files behind this header:
//   notes_events_tab.cpp        frame, load and emptying, list panel, filters
//   notes_events_tab_form.cpp   entry form and entry actions
//   notes_events_tab_csv.cpp    CSV file, export and import

#include "notes_events_service.h"
#include "notes_events_table_model.h"

#include <QDate>
#include <QFrame>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lorvan {

class ExactTextEdit;

// The tab's constants. They live in a namespace of their own because the
// "Keys and Values" tab has import limits under the same names.
namespace notes_events_tab {

// Grid column headings and CSV headings, in NoteEventRecord field order.
extern const QStringList NOTES_EVENTS_HEADERS;
// The deadline filter's choices; the first filters nothing.
extern const QStringList DEADLINE_FILTERS;
inline constexpr qint64 MAX_IMPORT_FILE_BYTES = 52428800;
inline constexpr qint64 MAX_IMPORT_ROWS = 100000;
inline constexpr int STATUS_COLUMN_MINIMUM_WIDTH = 130;

struct StatusCellColors {
    const char* status;
    CellColors colors;
};
inline constexpr StatusCellColors STATUS_CELL_COLORS[] = {
    {"Not Complete", {"#DC3545", "#FFFFFF"}},
    {"Complete", {"#198754", "#FFFFFF"}},
    {"In Progress", {"#FFC107", "#212529"}},
};
inline constexpr CellColors DEADLINE_DUE_TODAY_COLORS = {"#FD7E14", "#212529"};
inline constexpr CellColors DEADLINE_OVERDUE_COLORS = {"#DC3545", "#FFFFFF"};

}  // namespace notes_events_tab

class NotesEventsTab : public QWidget {
    Q_OBJECT
public:
    explicit NotesEventsTab(NotesEventsService& service);

    // Reloads every note and event and rebuilds the grid, the form's category
    // choices and the filter choices; selects the record with
    // `selected_record_id` afterwards. With `require_filter` and no record to
    // select, every row stays hidden until the user sets or clears a filter.
    void refresh_data(std::optional<qint64> selected_record_id = std::nullopt, bool require_filter = false);
    // Empties the grid, the filters with their choices and the form's entry
    // fields, without asking the service (it works while locked).
    void reset_view();

    // Class-level helpers, also used by the tests and the benchmarks.
    static QLabel* _create_form_label(const QString& text, bool align_top = false);
    static void _style_action_button(QPushButton* button, const QString& background, const QString& hover,
                                     const QString& pressed, const QString& foreground);
    // The seven values of a record in column order; the ID stays an integer.
    static QVariantList _record_csv_row(const NoteEventRecord& record);
    static void _write_csv(const std::filesystem::path& path, const std::vector<NoteEventRecord>& records);
    static std::vector<NoteEventRecord> _read_csv(const std::filesystem::path& path);

signals:
    void status_message(const QString& message);

public:
    // The tab's state and widgets, open to the tests as the other parts of
    // the program never touch them.
    NotesEventsService& service;
    LoadedNotesEvents records;
    std::optional<qint64> selected_record_id;
    bool _updating_combos = false;
    bool _updating_filters = false;
    bool _hide_grid_until_filter = false;
    // "Today" for the deadline colours and filters; tests fix it.
    std::function<QDate()> today = &QDate::currentDate;

    QComboBox* main_filter = nullptr;
    QComboBox* sub_filter = nullptr;
    QComboBox* status_filter = nullptr;
    QComboBox* deadline_filter = nullptr;
    QLineEdit* text_filter = nullptr;
    QPushButton* clear_filters_button = nullptr;
    NotesEventsTableWidget* table = nullptr;
    QLineEdit* visible_count_edit = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* export_visible_button = nullptr;
    QPushButton* export_all_button = nullptr;

    QComboBox* main_category_combo = nullptr;
    QComboBox* subcategory_combo = nullptr;
    QCheckBox* deadline_checkbox = nullptr;
    QDateEdit* deadline_edit = nullptr;
    ExactTextEdit* event_note_edit = nullptr;
    QComboBox* status_combo = nullptr;
    QPushButton* new_button = nullptr;
    QPushButton* copy_button = nullptr;
    QPushButton* update_button = nullptr;
    QPushButton* delete_button = nullptr;

    // List panel and grid.
    QFrame* _create_list_panel();
    void _populate_table(const LoadedNotesEvents& loaded);
    void _set_status_column_width();

    // Filters.
    void _apply_filters();
    void _main_filter_changed();
    void _refresh_filter_options();
    void _refresh_sub_filter();
    void _set_filter_values(QComboBox* combo, const QStringList& values, const QString& current);
    void _clear_filters(bool clear_options = false);
    void _update_visible_count();
    void _select_record(qint64 record_id);
    std::vector<NoteEventRecord> _visible_records() const;

    // Entry form.
    QFrame* _create_entry_panel();
    void _refresh_entry_categories();
    void _refresh_entry_subcategories();
    void _set_combo_values(QComboBox* combo, const QStringList& values, const QString& current);
    void _main_category_changed();
    void _deadline_enabled_changed(bool enabled);
    // The form's five values, exactly as the widgets hold them.
    NoteEventValues _form_values() const;
    std::optional<NoteEventRecord> _selected_record();
    void _prepare_new_entry();
    void _load_selected_record();

    // Entry actions.
    void _create_entry();
    void _copy_entry();
    void _update_entry();
    void _delete_entry();
    bool _confirm_duplicate(const NoteEventValues& values);
    void _show_error(const QString& title, const std::exception& error);

    // CSV export and import.
    void _export_visible_data();
    void _export_all_data();
    void _export_records(const std::vector<NoteEventRecord>& records_to_export,
                         const QString& filename_prefix);
    void _import_data();
    std::optional<bool> _confirm_import(const NoteEventImportPreview& preview);

private:
    // A stored deadline that the date editor cannot show (a year below 100,
    // or a text that is no date at all). While the user leaves the date
    // alone, the form gives this text back instead of the editor's date, so
    // that UPDATE never replaces the deadline with an unrelated date.
    std::optional<QString> _unshown_deadline;
};

}  // namespace lorvan
