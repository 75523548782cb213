#pragma once
// The "Keys and Values" tab: a filterable grid of the key/value entries with
// masked sensitive values and status colours, the cascading entry form with
// NEW, COPY, UPDATE and DELETE, and CSV export and import of the entries.
//
// The class is written in several files behind this header:
//   data_tab.cpp          frame, load and emptying, grid section and filters
//   data_tab_form.cpp     entry form, category cascade and entry actions
//   data_tab_csv.cpp      CSV export and import

#include "csv_file.h"
#include "data_table_model.h"
#include "lorvan_service.h"

#include <QFrame>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lorvan {

class ExactTextEdit;

// Column headings: grid column n and CSV field n, in LorvanRecord field order.
extern const QStringList TABLE_HEADERS;
// The entry form's status choices; the first is what a cleared form shows.
extern const QStringList STATUS_OPTIONS;

inline constexpr qint64 MAX_IMPORT_FILE_BYTES = 52428800;
inline constexpr qint64 MAX_IMPORT_ROWS = 100000;

class DataTab : public QWidget {
    Q_OBJECT
public:
    explicit DataTab(LorvanService& service);

    // Reloads the entries, the filter and form choices; selects the entry
    // with `selected_record_id` afterwards. With `require_filter` and no entry
    // to select, the rows stay hidden until the user sets a filter.
    void refresh_data(std::optional<qint64> selected_record_id = std::nullopt, bool require_filter = false);
    // Empties the grid, the filters with their choices and the form.
    void reset_view();

    // Class-level helpers, also used by the tests and the benchmarks.
    static QString _retain_matching_value(const QString& current_text, const QStringList& values);
    static void _style_action_button(QPushButton* button, const QString& background, const QString& hover,
                                     const QString& pressed, const QString& foreground);
    static QStringList _record_csv_row(const LorvanRecord& record);
    static void _write_records_csv(const std::filesystem::path& export_path,
                                   const std::vector<LorvanRecord>& records);
    static std::vector<LorvanRecord> _read_import_csv(const std::filesystem::path& import_path);

signals:
    void status_message(const QString& message);

public:
    // The tab's state and widgets, open to the tests as the other parts of
    // the program never touch them.
    LorvanService& service;
    LoadedRecords records;
    std::optional<qint64> selected_record_id;
    bool _updating_category_combos = false;
    bool _updating_filter_combos = false;
    bool _hide_grid_until_filter = false;

    DataTableWidget* data_table = nullptr;
    QWidget* data_grid_section = nullptr;
    QFrame* entry_panel = nullptr;

    QComboBox* main_category_search = nullptr;
    QComboBox* subcategory1_search = nullptr;
    QComboBox* status_search = nullptr;
    QLineEdit* text_search = nullptr;
    QPushButton* clear_filters_button = nullptr;
    QLineEdit* visible_row_count_edit = nullptr;
    QPushButton* import_data_button = nullptr;
    QPushButton* export_visible_button = nullptr;
    QPushButton* export_all_button = nullptr;

    QFrame* category_entry_panel = nullptr;
    QComboBox* main_category_combo = nullptr;
    QComboBox* subcategory1_combo = nullptr;
    QComboBox* subcategory2_combo = nullptr;
    QComboBox* subcategory3_combo = nullptr;
    QLabel* main_category_label = nullptr;
    QLabel* subcategory1_label = nullptr;
    QLabel* subcategory2_label = nullptr;
    QLabel* subcategory3_label = nullptr;
    QFrame* details_entry_panel = nullptr;
    QComboBox* key_combo = nullptr;
    ExactTextEdit* value_edit = nullptr;
    QComboBox* status_combo = nullptr;
    ExactTextEdit* notes_edit = nullptr;
    QPushButton* insert_button = nullptr;
    QPushButton* copy_button = nullptr;
    QPushButton* update_button = nullptr;
    QPushButton* delete_button = nullptr;

    // Grid.
    DataTableWidget* _create_data_table();
    void _populate_table(const LoadedRecords& loaded);
    void _select_record(qint64 record_id);

    // Grid section and filters.
    QWidget* _create_data_grid_section();
    QFrame* _create_grid_status_bar();
    void _apply_grid_filters();
    void _update_visible_row_count();
    void _refresh_subcategory1_filter();
    void _refresh_status_filter();
    void _main_filter_changed(const QString& text);
    void _subcategory1_filter_changed(const QString& text);
    void _status_filter_changed(const QString& text);
    void _clear_filters(bool clear_options = false);
    void _set_filter_combo_items(QComboBox* combo, const QStringList& values, const QString& current_text);

    // Entry form and category cascade.
    QFrame* _create_entry_panel();
    static QComboBox* _create_category_combo();
    static QLabel* _create_entry_section_heading(const QString& text);
    void _main_category_changed(const QString& text);
    void _subcategory1_changed(const QString& text);
    void _subcategory2_changed(const QString& text);
    void _refresh_category_hierarchy();
    void _refresh_subcategory2_and_3();
    void _refresh_subcategory3();
    void _refresh_key_values();
    void _set_category_path(const QString& main_category, const QString& subcategory1,
                            const QString& subcategory2, const QString& subcategory3);
    void _set_combo_items(QComboBox* combo, const QStringList& values, const QString& current_text);

    // Entry actions.
    void _load_selected_record();
    // The form's eight values exactly as the widgets hold them.
    EntryValues _form_values() const;
    void _clear_form();
    void _prepare_next_entry();
    void _create_entry();
    void _copy_entry();
    void _update_entry();
    void _delete_entry();
    bool _confirm_duplicate_entry(const EntryValues& values);

    // CSV export and import.
    void _export_visible_data();
    void _export_all_data();
    std::vector<LorvanRecord> _visible_records() const;
    void _export_records(const std::vector<LorvanRecord>& records, const QString& dialog_title,
                         const QString& filename_prefix);
    void _import_data();
    std::optional<bool> _confirm_import(const ImportPreview& preview);

private:
    void refresh_level(QComboBox* combo, const QString& category);
};

}  // namespace lorvan
