// DataTab: the entry form, its category cascade and the entry actions.

#include "data_tab.h"

#include "combo_refill_guard.h"
#include "errors.h"
#include "exact_text_edit.h"
#include "input_label.h"
#include "message_box.h"
#include "security_service.h"
#include "sql_connection.h"
#include "text_rules.h"
#include "theme.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvan {

namespace {

// The object name a frame gets, its corner radius, and the border and background colours for light
// and dark themes. The colours are inserted as-is into the style sheet.
struct FrameStyle {
    const char* name;
    int radius;
    const char* light_border;
    const char* light_background;
    const char* dark_border;
    const char* dark_background;
};

// Three nested frames: the outer form, the category section and the key details, each darker than
// the last in the light theme.
constexpr FrameStyle DATA_ENTRY_PANEL = {"dataEntryPanel", 8, "#6F8798", "#D9E6EF", "palette(mid)",
                                         "palette(base)"};
constexpr FrameStyle CATEGORY_ENTRY_PANEL = {
    "categoryEntryPanel", 6, "#607D91", "#C5DAE8", "palette(mid)", "palette(alternate-base)"};
constexpr FrameStyle DETAILS_ENTRY_PANEL = {"detailsEntryPanel", 6, "#526F83", "#B6CDDD", "palette(dark)",
                                            "palette(button)"};

// Names the frame and gives it the light or dark sheet, chosen once.
void style_frame(QFrame* frame, const FrameStyle& style) {
    // The sheet's selector is QFrame#name, so it matches only this frame. Without the name, the
    // border and background would also reach every child QFrame, including each QLabel inside.
    frame->setObjectName(QLatin1String(style.name));
    const bool light = is_light_theme(*frame);
    // The first arg() fills %1 and %2, then %3 gets the radius and %4 the background. For
    // DATA_ENTRY_PANEL in a light theme the result is "QFrame#dataEntryPanel { border: 1px solid
    // #6F8798; border-radius: 8px; background-color: #D9E6EF; }".
    frame->setStyleSheet(
        QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: %3px; background-color: %4; }")
            .arg(QLatin1String(style.name), QLatin1String(light ? style.light_border : style.dark_border))
            .arg(style.radius)
            .arg(QLatin1String(light ? style.light_background : style.dark_background)));
}

// Creates a layout with no parent. The caller takes ownership by passing it to setLayout. Labels
// are right-aligned and every non-fixed field widens with the form.
QFormLayout* make_form(int vertical_spacing) {
    auto* form = new QFormLayout();
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(vertical_spacing);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

// Warning is for errors the user can correct in the form. Critical is for failures of the
// operation, which also get a "The operation failed" prefix.
enum class ErrorKind { Warning, Critical };

// Runs the service call of an entry action. Returns false after showing the
// error box for one of the families an action reports itself; any other
// error passes on.
template <typename Call>
bool run_entry_call(QWidget* parent, const QString& operation, Call&& call) {
    // Always returns false, so each catch clause can return it directly.
    const auto show = [&](ErrorKind kind, const QString& text) {
        if (kind == ErrorKind::Warning) {
            message_box::warning(parent, operation, text);
        } else {
            message_box::critical(parent, operation, QStringLiteral("The operation failed:\n\n") + text);
        }
        return false;
    };
    try {
        // The call's own result is dropped. Actions pass results out through captured variables,
        // as _copy_entry does with new_id and _update_entry with updated.
        call();
        return true;
    } catch (const EntryValidationError& error) {
        return show(ErrorKind::Warning, error.message());
    } catch (const SecurityError& error) {
        return show(ErrorKind::Warning, error.message());
    } catch (const sqlcipher::Error& error) {
        return show(ErrorKind::Critical, error.message());
    } catch (const InvalidArgument& error) {
        return show(ErrorKind::Critical, error.message());
    } catch (const RuntimeError& error) {
        return show(ErrorKind::Critical, error.message());
    }
}

}  // namespace

// -------------------------------------------------------------- the form ---

QFrame* DataTab::_create_entry_panel() {
    // Builds the whole form: the outer panel, the category frame in grid column 0, the details
    // frame in column 1, and the action buttons right-aligned below. It stores every input widget
    // in a member, so it must run before any cascade handler or entry action touches them. The
    // returned panel has no parent until the caller places it.
    auto* panel = new QFrame();
    panel->setMinimumHeight(220);
    style_frame(panel, DATA_ENTRY_PANEL);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);

    auto* fields_layout = new QGridLayout();
    fields_layout->setHorizontalSpacing(24);
    fields_layout->setVerticalSpacing(8);
    fields_layout->setColumnStretch(0, 1);
    // A 1 to 2 stretch gives the details frame twice the spare width of the category frame.
    fields_layout->setColumnStretch(1, 2);

    category_entry_panel = new QFrame();
    style_frame(category_entry_panel, CATEGORY_ENTRY_PANEL);
    auto* category_layout = new QVBoxLayout(category_entry_panel);
    category_layout->setContentsMargins(8, 6, 8, 20);
    category_layout->setSpacing(8);
    category_layout->addWidget(_create_entry_section_heading(QStringLiteral("- Categorise Entry -")));
    category_layout->addSpacing(12);

    auto* category_container = new QWidget();
    QFormLayout* category_form = make_form(18);
    category_container->setLayout(category_form);

    main_category_combo = _create_category_combo();
    subcategory1_combo = _create_category_combo();
    subcategory2_combo = _create_category_combo();
    subcategory3_combo = _create_category_combo();

    // The visible captions differ from the member names. main_category_combo shows as "Entity",
    // subcategory1 as "Main Category", subcategory2 as "Sub Category" and subcategory3 as "Sub
    // Category 2". The duplicate warning uses the same captions.
    main_category_label = new QLabel(QStringLiteral("Entity :"));
    subcategory1_label = new QLabel(QStringLiteral("Main Category :"));
    subcategory2_label = new QLabel(QStringLiteral("Sub Category :"));
    subcategory3_label = new QLabel(QStringLiteral("Sub Category 2 :"));
    QFont bold = main_category_label->font();
    bold.setBold(true);
    main_category_label->setFont(bold);
    for (QLabel* label : {subcategory2_label, subcategory3_label}) {
        QFont italic = label->font();
        italic.setItalic(true);
        label->setFont(italic);
    }
    category_form->addRow(label_input(main_category_label, main_category_combo), main_category_combo);
    category_form->addRow(label_input(subcategory1_label, subcategory1_combo), subcategory1_combo);
    category_form->addRow(label_input(subcategory2_label, subcategory2_combo), subcategory2_combo);
    category_form->addRow(label_input(subcategory3_label, subcategory3_combo), subcategory3_combo);
    category_layout->addWidget(category_container, 0, Qt::AlignHCenter);
    // The height is capped at the size hint only after all four rows are added, so the category
    // frame keeps its natural height next to a taller details frame. Placed earlier, the hint
    // would be too small.
    category_entry_panel->setMaximumHeight(category_entry_panel->sizeHint().height());

    details_entry_panel = new QFrame();
    style_frame(details_entry_panel, DETAILS_ENTRY_PANEL);
    auto* details_layout = new QVBoxLayout(details_entry_panel);
    details_layout->setContentsMargins(16, 6, 16, 14);
    details_layout->setSpacing(8);
    details_layout->addWidget(_create_entry_section_heading(QStringLiteral("- Key Entry -")));
    details_layout->addSpacing(12);

    auto* value_container = new QWidget();
    QFormLayout* value_form = make_form(16);
    value_container->setLayout(value_form);

    key_combo = new QComboBox();
    key_combo->setEditable(true);
    // With NoInsert, a typed key stays as edit text and is never added to the list. A new key
    // appears as a choice only after a reload fetches it from the service.
    key_combo->setInsertPolicy(QComboBox::NoInsert);
    key_combo->lineEdit()->setPlaceholderText(QStringLiteral("Select an existing key or enter a new one"));
    key_combo->setToolTip(
        QStringLiteral("Existing keys for the selected Entity and Main Category, or enter a new key"));
    auto* key_field_container = new QWidget();
    key_field_container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* key_field_layout = new QHBoxLayout(key_field_container);
    key_field_layout->setContentsMargins(0, 0, 0, 0);
    key_field_layout->setSpacing(0);
    key_field_layout->addWidget(key_combo, 1);
    key_field_layout->addStretch(1);

    value_edit = new ExactTextEdit();
    value_edit->setAcceptRichText(false);
    value_edit->setPlaceholderText(QStringLiteral("Value"));
    value_edit->setMinimumHeight(70);
    value_edit->setMaximumHeight(90);

    status_combo = new QComboBox();
    // An editable box whose line edit is read-only lets the text be centred while still allowing
    // only listed choices to be picked.
    status_combo->setEditable(true);
    status_combo->lineEdit()->setReadOnly(true);
    status_combo->lineEdit()->setAlignment(Qt::AlignCenter);
    status_combo->setInsertPolicy(QComboBox::NoInsert);
    // Index 0 is also what _clear_form restores. _load_selected_record may append statuses found
    // in stored records, so the list can grow beyond STATUS_OPTIONS.
    status_combo->addItems(STATUS_OPTIONS);
    status_combo->setCurrentIndex(0);
    status_combo->setMinimumWidth(180);
    status_combo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* status_field_container = new QWidget();
    auto* status_layout = new QHBoxLayout(status_field_container);
    status_layout->setContentsMargins(0, 0, 0, 0);
    status_layout->setSpacing(8);
    status_layout->addStretch();
    status_layout->addWidget(label_input(new QLabel(QStringLiteral("Status :")), status_combo));
    status_layout->addWidget(status_combo);

    notes_edit = new ExactTextEdit();
    notes_edit->setPlaceholderText(QStringLiteral("Notes"));
    notes_edit->setMaximumHeight(70);

    QLabel* key_label = label_input(new QLabel(QStringLiteral("Key :")), key_combo);
    // The key box sits in a container of its own, out of the label's reach.
    key_combo->setAccessibleName(key_label->text());
    value_form->addRow(key_label, key_field_container);
    value_form->addRow(QStringLiteral("Value :"), value_edit);
    value_form->addRow(QStringLiteral("Notes :"), notes_edit);
    // A row given only a widget spans both form columns, so the status line sits under the label
    // and field columns alike.
    value_form->addRow(status_field_container);
    details_layout->addWidget(value_container);
    details_layout->addStretch();

    fields_layout->addWidget(category_entry_panel, 0, 0, Qt::AlignTop);
    fields_layout->addWidget(details_entry_panel, 0, 1);
    layout->addLayout(fields_layout);

    insert_button = new QPushButton(QStringLiteral("NEW"));
    copy_button = new QPushButton(QStringLiteral("COPY"));
    update_button = new QPushButton(QStringLiteral("UPDATE"));
    delete_button = new QPushButton(QStringLiteral("DELETE"));
    _style_action_button(insert_button, QStringLiteral("#198754"), QStringLiteral("#157347"),
                         QStringLiteral("#146C43"), QStringLiteral("#FFFFFF"));
    _style_action_button(copy_button, QStringLiteral("#6F42C1"), QStringLiteral("#59359A"),
                         QStringLiteral("#432874"), QStringLiteral("#FFFFFF"));
    _style_action_button(update_button, QStringLiteral("#FFC107"), QStringLiteral("#FFCA2C"),
                         QStringLiteral("#FFCD39"), QStringLiteral("#212529"));
    _style_action_button(delete_button, QStringLiteral("#DC3545"), QStringLiteral("#BB2D3B"),
                         QStringLiteral("#B02A37"), QStringLiteral("#FFFFFF"));
    auto* button_layout = new QHBoxLayout();
    button_layout->addStretch();
    for (QPushButton* button : {insert_button, copy_button, update_button, delete_button}) {
        button_layout->addWidget(button);
    }
    layout->addLayout(button_layout);
    return panel;
}

// Setting the minimum and maximum width to the same value fixes all four category boxes at 280
// pixels, so they line up whatever their text.
QComboBox* DataTab::_create_category_combo() {
    auto* combo = new QComboBox();
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMinimumWidth(280);
    combo->setMaximumWidth(280);
    return combo;
}

QLabel* DataTab::_create_entry_section_heading(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(13);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// --------------------------------------------------------- the cascade ---

void DataTab::_main_category_changed(const QString&) {
    // While _set_category_path fills the boxes, the flag is set and these handlers return at once.
    // Otherwise each programmatic change would query the service again and refill the levels being
    // set.
    if (_updating_category_combos) return;
    _refresh_category_hierarchy();
}

// Keys depend on the main category and subcategory1, so they are refreshed here along with the two
// lower levels.
void DataTab::_subcategory1_changed(const QString&) {
    if (_updating_category_combos) return;
    _refresh_subcategory2_and_3();
    _refresh_key_values();
}

// Only the level below depends on subcategory2; the key choices do not.
void DataTab::_subcategory2_changed(const QString&) {
    if (_updating_category_combos) return;
    _refresh_subcategory3();
}

// Refreshes the levels top-down, so each one queries with the already-settled text of the level
// above.
void DataTab::_refresh_category_hierarchy() {
    refresh_level(subcategory1_combo, QStringLiteral("subcategory1"));
    _refresh_subcategory2_and_3();
    _refresh_key_values();
}

void DataTab::_refresh_subcategory2_and_3() {
    refresh_level(subcategory2_combo, QStringLiteral("subcategory2"));
    _refresh_subcategory3();
}

void DataTab::_refresh_subcategory3() { refresh_level(subcategory3_combo, QStringLiteral("subcategory3")); }

// One level of the cascade: its choices under the levels above, keeping its
// text only when it names one of them.
void DataTab::refresh_level(QComboBox* combo, const QString& category) {
    // Each level gets parents down to its own depth. subcategory1 uses the main category only,
    // subcategory2 adds subcategory1, and subcategory3 adds subcategory2. For main "Home" and
    // subcategory1 "Wifi", refreshing subcategory2 queries under those two and leaves
    // parents.subcategory2 unset. Texts are stripped before the query.
    CategoryParents parents;
    parents.main_category = text_rules::strip(main_category_combo->currentText());
    if (combo != subcategory1_combo)
        parents.subcategory1 = text_rules::strip(subcategory1_combo->currentText());
    if (combo == subcategory3_combo)
        parents.subcategory2 = text_rules::strip(subcategory2_combo->currentText());
    const QStringList values = service.category_values(category, parents);
    _set_combo_items(combo, values, _retain_matching_value(combo->currentText(), values));
}

void DataTab::_refresh_key_values() {
    // Unlike refresh_level, the typed key is kept unconditionally, so a new key being entered
    // survives a category change even when the new list lacks it.
    const QString current = key_combo->currentText();
    const QStringList keys = service.key_values(text_rules::strip(main_category_combo->currentText()),
                                                text_rules::strip(subcategory1_combo->currentText()));
    _set_combo_items(key_combo, keys, current);
}

void DataTab::_set_category_path(const QString& main_category, const QString& subcategory1,
                                 const QString& subcategory2, const QString& subcategory3) {
    // The flag covers the whole fill. On any exception it is cleared before rethrowing, because a
    // flag left set would silence the cascade handlers from then on. The record's stored values
    // are used unstripped.
    _updating_category_combos = true;
    try {
        main_category_combo->setEditText(main_category);
        CategoryParents parents;
        parents.main_category = main_category;
        _set_combo_items(subcategory1_combo, service.category_values(QStringLiteral("subcategory1"), parents),
                         subcategory1);
        parents.subcategory1 = subcategory1;
        _set_combo_items(subcategory2_combo, service.category_values(QStringLiteral("subcategory2"), parents),
                         subcategory2);
        parents.subcategory2 = subcategory2;
        _set_combo_items(subcategory3_combo, service.category_values(QStringLiteral("subcategory3"), parents),
                         subcategory3);
        // The key choices are reloaded for the new path, but key_combo keeps its current text.
        // _load_selected_record sets the record's key right after.
        _set_combo_items(key_combo, service.key_values(main_category, subcategory1),
                         key_combo->currentText());
    } catch (...) {
        _updating_category_combos = false;
        throw;
    }
    _updating_category_combos = false;
}

void DataTab::_set_combo_items(QComboBox* combo, const QStringList& values, const QString& current_text) {
    refill_combo(combo, values, current_text, _updating_category_combos);
}

// ------------------------------------------------------ entry actions ---

void DataTab::_load_selected_record() {
    // With no grid selection, only selected_record_id is cleared and the form keeps its contents.
    // An ID missing from `records` leaves everything unchanged, including the previous
    // selected_record_id.
    const std::optional<qint64> id = data_table->selected_record_id();
    if (!id) {
        selected_record_id.reset();
        return;
    }
    const LorvanRecord* record = records.find(*id);
    if (!record) return;
    selected_record_id = *id;
    // The stored record stays valid while the form is filled: `records` is
    // only replaced by a reload, which no step here sets off.
    const LorvanRecord entry = *record;
    _set_category_path(entry.main_category, entry.subcategory1, entry.subcategory2, entry.subcategory3);
    key_combo->setEditText(entry.key);
    value_edit->set_text(entry.value);
    notes_edit->set_text(entry.notes);
    // Statuses match exactly and case-sensitively. For a list holding "Active", a record with
    // "active" misses, so "active" is appended and selected, showing it as stored. An empty status
    // falls back to index 0.
    int index = status_combo->findText(entry.status, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && !entry.status.isEmpty()) {
        status_combo->addItem(entry.status);
        index = status_combo->count() - 1;
    }
    status_combo->setCurrentIndex(std::max(index, 0));
}

EntryValues DataTab::_form_values() const {
    // Texts are taken unstripped. The order must match EntryValues: the four category levels, key,
    // value, notes, then status.
    return EntryValues{main_category_combo->currentText(),
                       subcategory1_combo->currentText(),
                       subcategory2_combo->currentText(),
                       subcategory3_combo->currentText(),
                       key_combo->currentText(),
                       value_edit->text(),
                       notes_edit->text(),
                       status_combo->currentText()};
}

void DataTab::_clear_form() {
    // This is a full reset: selection, all four category levels with their choices refilled for an
    // empty path, key, value, status back to index 0, and notes.
    selected_record_id.reset();
    data_table->clear_record_selection();
    _set_category_path(QString(), QString(), QString(), QString());
    // Drops the key choices that _set_category_path just loaded for the empty path, leaving an
    // empty list.
    key_combo->clear();
    key_combo->setEditText(QString());
    value_edit->set_text(QString());
    status_combo->setCurrentIndex(0);
    notes_edit->set_text(QString());
}

// The category path and status are kept, so several keys can be entered in a row under the same
// categories. The cleared selection means COPY, UPDATE and DELETE need a new pick.
void DataTab::_prepare_next_entry() {
    selected_record_id.reset();
    data_table->clear_record_selection();
    key_combo->setEditText(QString());
    value_edit->set_text(QString());
    notes_edit->set_text(QString());
    key_combo->setFocus();
}

bool DataTab::_confirm_duplicate_entry(const EntryValues& values) {
    // Only the four category levels and the key decide a duplicate; value, notes and status are
    // ignored. With no match it returns true without asking, and the question defaults to No.
    const DuplicateCandidate candidate{values.main_category, values.subcategory1, values.subcategory2,
                                       values.subcategory3, values.key};
    if (!service.duplicate_entry_exists(candidate)) return true;
    const auto answer = message_box::warning(
        this, QStringLiteral("Entry Already Exists"),
        QStringLiteral(
            "An entry already exists with the same Entity, Main Category, Sub Category, Sub Category 2, "
            "and Key.\n\nAre you sure you wish to add the entry?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void DataTab::_create_entry() {
    // The form is read once, and the same values are checked and created. If anything fails or is
    // declined, the form keeps its contents for correction. refresh_data() with no ID leaves
    // nothing selected.
    const EntryValues values = _form_values();
    if (!_confirm_duplicate_entry(values)) return;
    const bool created =
        run_entry_call(this, QStringLiteral("Create Entry"), [&] { service.create_entry(values); });
    if (!created) return;
    refresh_data();
    _prepare_next_entry();
    emit status_message(QStringLiteral("Entry created successfully."));
}

void DataTab::_copy_entry() {
    // COPY duplicates the stored record, not the form, so unsaved edits in the form are not
    // copied.
    if (!selected_record_id) {
        message_box::warning(this, QStringLiteral("Select an Entry"),
                             QStringLiteral("Select a row in the data grid before copying."));
        return;
    }
    const LorvanRecord* stored = records.find(*selected_record_id);
    // A selected ID that is no longer loaded is reported, and the tab reloads to drop the stale
    // row.
    if (!stored) {
        message_box::warning(this, QStringLiteral("Entry Not Found"),
                             QStringLiteral("The selected entry no longer exists."));
        refresh_data();
        return;
    }
    const EntryValues values{stored->main_category, stored->subcategory1, stored->subcategory2,
                             stored->subcategory3,  stored->key,          stored->value,
                             stored->notes,         stored->status};
    if (!_confirm_duplicate_entry(values)) return;
    // The new ID is passed to refresh_data, which selects the copy afterwards, so further edits go
    // to the copy rather than the original.
    qint64 new_id = 0;
    const bool created =
        run_entry_call(this, QStringLiteral("Copy Entry"), [&] { new_id = service.create_entry(values); });
    if (!created) return;
    refresh_data(new_id);
    emit status_message(QStringLiteral("Entry copied and selected for editing."));
}

void DataTab::_update_entry() {
    if (!selected_record_id) {
        message_box::warning(this, QStringLiteral("Select an Entry"),
                             QStringLiteral("Select a row in the data grid before updating."));
        return;
    }
    // The ID is captured before the call, while the form values are read inside the lambda when
    // the call runs. A false result is reported as "no longer exists", and the tab reloads without
    // a selection.
    const qint64 record_id = *selected_record_id;
    bool updated = false;
    const bool ran = run_entry_call(this, QStringLiteral("Update Entry"),
                                    [&] { updated = service.update_entry(record_id, _form_values()); });
    if (!ran) return;
    if (!updated) {
        message_box::warning(this, QStringLiteral("Entry Not Found"),
                             QStringLiteral("The selected entry no longer exists."));
        refresh_data();
        return;
    }
    // Reloads and reselects the same record, so the grid and form show the saved values.
    refresh_data(record_id);
    emit status_message(QStringLiteral("Entry updated successfully."));
}

void DataTab::_delete_entry() {
    if (!selected_record_id) {
        message_box::warning(this, QStringLiteral("Select an Entry"),
                             QStringLiteral("Select a row in the data grid before deleting."));
        return;
    }
    const auto answer =
        message_box::question(this, QStringLiteral("Delete Entry"),
                              QStringLiteral("Delete the selected entry?\n\nThis action cannot be undone."),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    // The question's nested event loop may have run other handlers.
    if (!selected_record_id) return;
    // The ID is read after the question, so it reflects any selection change made while the
    // question was open.
    const qint64 record_id = *selected_record_id;
    bool deleted = false;
    const bool ran = run_entry_call(this, QStringLiteral("Delete Entry"),
                                    [&] { deleted = service.delete_entry(record_id); });
    if (!ran) return;
    // A delete that found nothing is still followed by a reload and a cleared form, so the stale
    // row disappears. The status message appears only when a row was actually deleted.
    if (!deleted) {
        message_box::warning(this, QStringLiteral("Entry Not Found"),
                             QStringLiteral("The selected entry no longer exists."));
    }
    refresh_data();
    _clear_form();
    if (deleted) emit status_message(QStringLiteral("Entry deleted successfully."));
}

}  // namespace lorvan
