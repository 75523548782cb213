// NotesEventsTab: the entry form and the entry actions.

#include "notes_events_tab.h"

#include "action_button.h"
#include "combo_refill_guard.h"
#include "exact_text_edit.h"
#include "input_label.h"
#include "iso_dates.h"
#include "message_box.h"
#include "security_service.h"
#include "slot_guard.h"
#include "sql_connection.h"
#include "theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace lorvan {

namespace {

// Deadlines are stored as year-month-day with zero-padded month and day; _form_values writes the
// editor's date in this form.
const QString DATE_STORAGE_FORMAT = QStringLiteral("yyyy-MM-dd");

// The earliest date the editor can show. Qt's default minimum lies in 1752,
// which would make earlier deadlines unreachable; Qt ignores any minimum
// below year 100.
const QDate EARLIEST_EDITABLE_DATE(100, 1, 1);

}  // namespace

// ------------------------------------------------------------ entry panel ---

QFrame* NotesEventsTab::_create_entry_panel() {
    auto* panel = new QFrame();
    panel->setObjectName(QStringLiteral("notesEventsEntryPanel"));
    panel->setMinimumHeight(220);
    // The light theme gets fixed border and background colours; otherwise the panel uses the
    // palette.
    if (is_light_theme(*panel)) {
        panel->setStyleSheet(
            QStringLiteral("QFrame#notesEventsEntryPanel {"
                           " border: 1px solid #6F8798;"
                           " border-radius: 8px;"
                           " background-color: #D9E6EF;"
                           " }"));
    } else {
        panel->setStyleSheet(
            QStringLiteral("QFrame#notesEventsEntryPanel {"
                           " border: 1px solid palette(mid);"
                           " border-radius: 8px;"
                           " background-color: palette(base);"
                           " }"));
    }

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(20, 16, 20, 16);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // column % 2 gives stretch 0 to label columns 0, 2 and 4 and stretch 1 to input columns 1, 3
    // and 5.
    for (int column = 0; column < 6; ++column) grid->setColumnStretch(column, column % 2);

    auto* heading = new QLabel(QStringLiteral("- Notes and Events Entry -"));
    QFont heading_font = heading->font();
    heading_font.setPointSize(13);
    heading_font.setBold(true);
    heading->setFont(heading_font);
    heading->setAlignment(Qt::AlignCenter);
    grid->addWidget(heading, 0, 0, 1, 6);
    grid->addItem(new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0, 1, 6);

    auto* fields_panel = new QFrame();
    fields_panel->setObjectName(QStringLiteral("notesEventsFieldsPanel"));
    fields_panel->setStyleSheet(
        QStringLiteral("QFrame#notesEventsFieldsPanel {"
                       " background-color: palette(button);"
                       " border: 1px solid palette(mid);"
                       " border-radius: 6px;"
                       " }"));
    auto* fields_grid = new QGridLayout(fields_panel);
    fields_grid->setContentsMargins(12, 10, 12, 10);
    fields_grid->setHorizontalSpacing(12);
    fields_grid->setVerticalSpacing(8);
    for (int column = 0; column < 6; ++column) fields_grid->setColumnStretch(column, column % 2);

    main_category_combo = new QComboBox();
    main_category_combo->setEditable(true);
    // A main category change refills the sub-category list unless _updating_combos shows that a
    // refill is already running.
    connect(main_category_combo, &QComboBox::currentTextChanged, this,
            guarded([this] { _main_category_changed(); }));
    subcategory_combo = new QComboBox();
    subcategory_combo->setEditable(true);

    auto* deadline_container = new QWidget();
    auto* deadline_layout = new QHBoxLayout(deadline_container);
    deadline_layout->setContentsMargins(0, 0, 0, 0);
    deadline_layout->setSpacing(8);
    deadline_checkbox = new QCheckBox(QStringLiteral("Use deadline"));
    connect(deadline_checkbox, &QCheckBox::toggled, this,
            guarded([this](bool enabled) { _deadline_enabled_changed(enabled); }));
    // Starts on the tab's today(), which tests can fix.
    deadline_edit = new QDateEdit(today());
    deadline_edit->setMinimumDate(EARLIEST_EDITABLE_DATE);
    deadline_edit->setCalendarPopup(true);
    deadline_edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // Stays disabled until the deadline box is ticked; _deadline_enabled_changed follows the box.
    deadline_edit->setEnabled(false);
    // The date has no label of its own; the box beside it says what it is for.
    deadline_edit->setAccessibleName(QStringLiteral("Deadline"));
    // Any date the user or the form sets replaces a deadline kept back
    // because the editor could not show it.
    connect(deadline_edit, &QDateEdit::dateChanged, this, [this] { _unshown_deadline.reset(); });
    deadline_layout->addStretch();
    deadline_layout->addWidget(deadline_checkbox);
    deadline_layout->addWidget(deadline_edit);

    event_note_edit = new ExactTextEdit();
    event_note_edit->setMinimumHeight(100);
    event_note_edit->setMaximumHeight(210);
    event_note_edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    status_combo = new QComboBox();
    status_combo->addItems(NOTES_EVENTS_STATUSES);
    status_combo->setMinimumWidth(180);
    auto* status_row = new QHBoxLayout();
    status_row->setSpacing(8);
    status_row->addStretch();
    status_row->addWidget(label_input(_create_form_label(QStringLiteral("Status :")), status_combo));
    status_row->addWidget(status_combo);

    fields_grid->addWidget(
        label_input(_create_form_label(QStringLiteral("Main Category :")), main_category_combo), 0, 0);
    fields_grid->addWidget(main_category_combo, 0, 1);
    fields_grid->addWidget(
        label_input(_create_form_label(QStringLiteral("Sub Category :")), subcategory_combo), 0, 2);
    fields_grid->addWidget(subcategory_combo, 0, 3);
    fields_grid->addWidget(deadline_container, 0, 4, 1, 2);
    fields_grid->addWidget(
        label_input(_create_form_label(QStringLiteral("Event / Note :"), true), event_note_edit), 1, 0);
    fields_grid->addWidget(event_note_edit, 1, 1, 1, 5);
    fields_grid->addLayout(status_row, 2, 0, 1, 6);
    grid->addWidget(fields_panel, 2, 0, 1, 6);
    // Row 3 takes the spare height, which keeps the button row at the bottom of the panel.
    grid->setRowStretch(3, 1);

    // field is where the created button is stored, and action is the member function its click
    // runs.
    struct ButtonSpec {
        QPushButton** field;
        const char* text;
        const char* background;
        const char* hover;
        const char* pressed;
        const char* foreground;
        void (NotesEventsTab::*action)();
    };
    const ButtonSpec buttons[] = {
        {&new_button, "NEW", "#198754", "#157347", "#146C43", "#FFFFFF", &NotesEventsTab::_create_entry},
        {&copy_button, "COPY", "#6F42C1", "#59359A", "#432874", "#FFFFFF", &NotesEventsTab::_copy_entry},
        {&update_button, "UPDATE", "#FFC107", "#FFCA2C", "#FFCD39", "#212529",
         &NotesEventsTab::_update_entry},
        {&delete_button, "DELETE", "#DC3545", "#BB2D3B", "#B02A37", "#FFFFFF",
         &NotesEventsTab::_delete_entry},
    };
    auto* button_row = new QHBoxLayout();
    button_row->setSpacing(14);
    button_row->addStretch();
    for (const ButtonSpec& spec : buttons) {
        auto* button = new QPushButton(QLatin1String(spec.text));
        const auto action = spec.action;
        // The member pointer is captured by value, because spec goes out of scope after the loop.
        connect(button, &QPushButton::clicked, this, guarded([this, action] { (this->*action)(); }));
        _style_action_button(button, QLatin1String(spec.background), QLatin1String(spec.hover),
                             QLatin1String(spec.pressed), QLatin1String(spec.foreground));
        button_row->addWidget(button);
        *spec.field = button;
    }
    grid->addLayout(button_row, 4, 0, 1, 6);

    // Replaces the earlier 220 minimum with the height the finished layout needs.
    panel->setMinimumHeight(panel->minimumSizeHint().height());
    return panel;
}

// align_top keeps the label at the top of a tall input such as the Event / Note editor.
QLabel* NotesEventsTab::_create_form_label(const QString& text, bool align_top) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | (align_top ? Qt::AlignTop : Qt::AlignVCenter));
    return label;
}

// A static member wrapping style_action_button, so tests can reach it through the class.
void NotesEventsTab::_style_action_button(QPushButton* button, const QString& background,
                                          const QString& hover, const QString& pressed,
                                          const QString& foreground) {
    style_action_button(button, background, hover, pressed, foreground);
}

// --------------------------------------------------------- category lists ---

void NotesEventsTab::_refresh_entry_categories() {
    // The typed text is kept across the refill, and the sub-categories are refreshed afterwards
    // because their list depends on it.
    const QString current = main_category_combo->currentText();
    const QStringList values = service.category_values(QStringLiteral("main_category"));
    _set_combo_values(main_category_combo, values, current);
    _refresh_entry_subcategories();
}

void NotesEventsTab::_refresh_entry_subcategories() {
    const QString current = subcategory_combo->currentText();
    // Only sub-categories under the form's current main category are offered.
    const QStringList values =
        service.category_values(QStringLiteral("subcategory"), main_category_combo->currentText());
    _set_combo_values(subcategory_combo, values, current);
}

void NotesEventsTab::_set_combo_values(QComboBox* combo, const QStringList& values, const QString& current) {
    // _updating_combos is passed in, so the refill's text changes do not run
    // _main_category_changed in the middle of it.
    refill_combo(combo, values, current, _updating_combos);
}

void NotesEventsTab::_main_category_changed() {
    if (_updating_combos) return;
    _refresh_entry_subcategories();
}

void NotesEventsTab::_deadline_enabled_changed(bool enabled) { deadline_edit->setEnabled(enabled); }

// ------------------------------------------------------------------- form ---

NoteEventValues NotesEventsTab::_form_values() const {
    // An unticked box gives an empty deadline, even when the editor holds a date or a deadline has
    // been kept back.
    QString deadline;
    if (deadline_checkbox->isChecked()) {
        deadline =
            _unshown_deadline ? *_unshown_deadline : deadline_edit->date().toString(DATE_STORAGE_FORMAT);
    }
    return NoteEventValues{main_category_combo->currentText(), subcategory_combo->currentText(),
                           event_note_edit->text(), deadline, status_combo->currentText()};
}

// The warning appears only when nothing is selected; a selected ID missing from records gives no
// result and no message.
std::optional<NoteEventRecord> NotesEventsTab::_selected_record() {
    if (!selected_record_id) {
        message_box::warning(this, QStringLiteral("Select an Entry"),
                             QStringLiteral("Select a note or event first."));
        return std::nullopt;
    }
    const NoteEventRecord* record = records.find(*selected_record_id);
    if (!record) return std::nullopt;
    return *record;
}

// The category texts are left as they are, so a new entry starts under the last categories used.
void NotesEventsTab::_prepare_new_entry() {
    selected_record_id.reset();
    if (table) table->clear_record_selection();
    event_note_edit->set_text(QString());
    deadline_checkbox->setChecked(false);
    deadline_edit->setDate(today());
    // Reset explicitly because setDate emits no dateChanged when the date is already today.
    _unshown_deadline.reset();
    status_combo->setCurrentText(QString());
}

void NotesEventsTab::_load_selected_record() {
    // With no row selected, the form keeps whatever it holds.
    const std::optional<qint64> record_id = table->selected_record_id();
    if (!record_id) return;
    const NoteEventRecord* found = records.find(*record_id);
    if (!found) return;
    const NoteEventRecord record = *found;

    selected_record_id = record.record_id;
    // Not under the refill guard: a changed main category reloads the sub
    // categories at once.
    main_category_combo->setEditText(record.main_category);
    _refresh_entry_subcategories();
    subcategory_combo->setEditText(record.subcategory);
    event_note_edit->set_text(record.event_note);
    // Cleared first, so a deadline kept back from the previous record cannot carry over to this
    // one.
    _unshown_deadline.reset();
    if (record.deadline.isEmpty()) {
        deadline_checkbox->setChecked(false);
    } else {
        deadline_checkbox->setChecked(true);
        // Every form the service accepts loads as its date; a date the editor
        // cannot show, or a text that is no date, is kept back and written
        // again unchanged unless the user picks a date.
        const std::optional<QDate> date = iso_dates::parse_date(record.deadline);
        // A parsed date outside the editor's range is kept back as text, e.g. a deadline in year
        // 50 falls below the year-100 minimum; the editor keeps its previous date.
        if (date && *date >= deadline_edit->minimumDate() && *date <= deadline_edit->maximumDate()) {
            deadline_edit->setDate(*date);
        } else {
            _unshown_deadline = record.deadline;
        }
    }
    status_combo->setCurrentText(record.status);
}

// ----------------------------------------------------------- entry actions ---

void NotesEventsTab::_show_error(const QString& title, const std::exception& error) {
    // Validation and security errors show their own text as a warning; any other error is shown as
    // critical after a "The operation failed" line.
    const QString text = QString::fromUtf8(error.what());
    if (dynamic_cast<const NoteEventValidationError*>(&error) || dynamic_cast<const SecurityError*>(&error)) {
        message_box::warning(this, title, text);
    } else {
        message_box::critical(this, title, QStringLiteral("The operation failed:\n\n") + text);
    }
}

// Returns true when no matching entry exists or when the user answers Yes; No is the default.
bool NotesEventsTab::_confirm_duplicate(const NoteEventValues& values) {
    if (!service.duplicate_entry_exists(values)) return true;
    const auto answer =
        message_box::warning(this, QStringLiteral("Entry Already Exists"),
                             QStringLiteral("A note or event already exists with the same "
                                            "categories, text, and deadline. Import another copy?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

namespace {

// Runs the service step of NEW, COPY or UPDATE. An error of the kinds these
// actions report is shown under `title` and gives false; other kinds pass on.
template <typename Step>
bool run_entry_step(NotesEventsTab& tab, const QString& title, Step&& step) {
    // The duplicate dialog runs inside step, so a service error after the user confirms is still
    // caught and shown.
    try {
        step();
        return true;
    } catch (const NoteEventValidationError& error) {
        tab._show_error(title, error);
    } catch (const SecurityError& error) {
        tab._show_error(title, error);
    } catch (const sqlcipher::Error& error) {
        tab._show_error(title, error);
    }
    return false;
}

}  // namespace

void NotesEventsTab::_create_entry() {
    const NoteEventValues values = _form_values();
    std::optional<qint64> new_id;
    const bool done = run_entry_step(*this, QStringLiteral("Create Note or Event"), [&] {
        if (_confirm_duplicate(values)) new_id = service.create_entry(values);
    });
    // new_id stays empty when the user declines the duplicate, and then nothing is refreshed.
    if (!done || !new_id) return;
    // The refresh selects the new record, which loads it into the form; _prepare_new_entry then
    // clears the selection, text, deadline and status and keeps the categories.
    refresh_data(*new_id);
    _prepare_new_entry();
    emit status_message(QStringLiteral("Note or event created successfully."));
}

void NotesEventsTab::_copy_entry() {
    // Requires a selection but does not read from the selected record.
    if (!_selected_record()) return;
    // The copy is made from the form as it stands, unsaved edits included;
    // the selected record itself is left alone.
    const NoteEventValues values = _form_values();
    std::optional<qint64> new_id;
    const bool done = run_entry_step(*this, QStringLiteral("Copy Note or Event"), [&] {
        if (_confirm_duplicate(values)) new_id = service.create_entry(values);
    });
    if (!done || !new_id) return;
    refresh_data(*new_id);
    emit status_message(QStringLiteral("Note or event copied successfully."));
}

void NotesEventsTab::_update_entry() {
    const std::optional<NoteEventRecord> record = _selected_record();
    if (!record) return;
    bool updated = false;
    const bool done = run_entry_step(*this, QStringLiteral("Update Note or Event"), [&] {
        // update_entry returns false when no stored row has this ID.
        updated = service.update_entry(record->record_id, _form_values());
    });
    if (!done) return;
    if (!updated) {
        // Neither grid nor form changes: the vanished entry stays listed
        // until the next reload.
        message_box::warning(this, QStringLiteral("Entry Not Found"),
                             QStringLiteral("The entry no longer exists."));
        return;
    }
    // Reloads and selects the same record again, so the form shows the saved values.
    refresh_data(record->record_id);
    emit status_message(QStringLiteral("Note or event updated successfully."));
}

void NotesEventsTab::_delete_entry() {
    const std::optional<NoteEventRecord> record = _selected_record();
    if (!record) return;
    const auto answer =
        message_box::question(this, QStringLiteral("Delete Note or Event"),
                              QStringLiteral("Delete the selected note or event?\n\nThis cannot be undone."),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    bool deleted = false;
    const QString title = QStringLiteral("Delete Note or Event");
    // Only security and database errors are caught here.
    try {
        deleted = service.delete_entry(record->record_id);
    } catch (const SecurityError& error) {
        _show_error(title, error);
        return;
    } catch (const sqlcipher::Error& error) {
        _show_error(title, error);
        return;
    }
    // The grid is reloaded and the form cleared even when delete_entry returns false, so a record
    // that has already gone also leaves the grid; the status message appears only when a row was
    // deleted.
    refresh_data();
    _prepare_new_entry();
    if (deleted) emit status_message(QStringLiteral("Note or event deleted successfully."));
}

}  // namespace lorvan
