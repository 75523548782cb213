/*
 * Tests the Notes and Events tab by driving its widgets against a RecordStore, then reading back
 * the grid model, the form, the message boxes and the stored records. The NotesEventsTabTest
 * fixture builds a store, a tab bound to the store's notes service, a ModalAnswerer and a
 * QSignalSpy on status_message. Tests seed records straight into the repository with put, call
 * refresh_data, and find grid rows by the ID held in the Id column's UserRole, so row positions
 * never need to be known ahead. Answers for every box or file dialog a click will open are queued
 * on the answerer before the click, in the order the boxes appear, and each box shown is recorded
 * in seen() for checking afterwards. The tab's today hook is pinned to kToday, so deadline colours
 * and deadline filters give the same result on any run.
 */
#include "ui/notes_events_tab.h"

#include "awkward_texts.h"
#include "csv_file.h"
#include "modal_answerer.h"
#include "record_store.h"
#include "temp_dir.h"
#include "qt_printers.h"
#include "ui/exact_text_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

// Readable failure messages.
namespace lorvan {
// GoogleTest finds PrintTo through argument-dependent lookup, so it must live in the record's own
// namespace. It prints the ID, then the six text fields joined by bars. CR and LF are escaped so
// that a failing record stays on one line. Each field is copied into a new QString first, because
// replace edits in place and the record is const.
inline void PrintTo(const NoteEventRecord& r, std::ostream* os) {
    *os << r.record_id;
    for (const QString* text :
         {&r.entry_datetime, &r.main_category, &r.subcategory, &r.event_note, &r.deadline, &r.status}) {
        *os << " | " << QString(*text).replace('\r', "\\r").replace('\n', "\\n").toStdString();
    }
}
}  // namespace lorvan

using namespace lorvan;
using namespace lorvan::notes_events_tab;
using lorvan::testing::ModalAnswerer;
using lorvan::testing::read_file;
using lorvan::testing::RecordStore;
using lorvan::testing::TempDir;
using lorvan::testing::write_file;
using Column = NotesEventsTableModel::Column;

namespace {

// Fixed "today" for every test. A deadline of 2024-06-14 is one day past it, 2024-06-15 is due
// today, and 2024-06-16 onwards is upcoming.
const QDate kToday(2024, 6, 15);

NoteEventRecord note(qint64 id, const QString& main, const QString& text, const QString& deadline = {},
                     const QString& status = {}, const QString& sub = {},
                     const QString& entered = QStringLiteral("2024-06-01 09:00:00")) {
    return NoteEventRecord{id, entered, main, sub, text, deadline, status};
}

// The file dialog is answered as a person would: type the full path into the
// name field and press Save/Open. A dialog that does not take it is cancelled,
// so that the test fails instead of waiting.
ModalAnswerer::Action choose_file(const std::filesystem::path& path) {
    // The path is captured by value because the action runs later, when the dialog opens, after
    // this function has returned.
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // An ASSERT inside this void lambda fails the test and returns from the lambda only,
        // leaving the dialog open.
        ASSERT_NE(dialog, nullptr);
        // The name field is found by its object name, so the dialog must be one whose widgets
        // carry that name.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path.string()));
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as the button runs it
        // QFileDialog::accept may leave the dialog open. If a message box is now on top, it is a
        // question that the next queued answer handles. Otherwise the name was refused, and
        // rejecting the dialog stops the test from blocking.
        if (dialog->isVisible() && !QApplication::activeModalWidget()->inherits("QMessageBox")) {
            ADD_FAILURE() << "the file dialog did not take " << path;
            dialog->reject();
        }
    };
}

// Fixture shared by every test. Its members are built in declaration order: the store first, then
// the tab that uses its service, the answerer, and last the spy on the finished tab.
class NotesEventsTabTest : public ::testing::Test {
protected:
    NotesEventsTabTest() {
        // The tab asks this hook for the current date. Returning kToday makes the overdue,
        // due-today and upcoming checks independent of the clock.
        tab.today = [] { return kToday; };
    }

    // Stores the records under their own IDs and entry times.
    void put(const std::vector<NoteEventRecord>& records) {
        // PreserveIds::Yes keeps the IDs and entry times given by note(). The tests look rows up
        // by those IDs and compare the entry times as shown, so both must survive storage.
        store.notes_repository.import_records(records, PreserveIds::Yes);
    }

    NotesEventsTableModel& model() { return *tab.table->table_model(); }
    int rows() { return model().rowCount(); }
    // For a row of -1 the index is invalid and the result is an invalid QVariant, which converts
    // to 0 or an empty string.
    QVariant cell(int row, int column, int role = Qt::DisplayRole) {
        return model().index(row, column).data(role);
    }
    // The IDs of the rows in view, top to bottom.
    std::vector<qint64> shown_ids() {
        std::vector<qint64> ids;
        for (int row = 0; row < rows(); ++row)
            ids.push_back(cell(row, Column::Id, Qt::UserRole).toLongLong());
        return ids;
    }
    // Returns -1 when the record is filtered out or absent; select then passes -1 to selectRow.
    int row_of(qint64 id) {
        for (int row = 0; row < rows(); ++row) {
            if (cell(row, Column::Id, Qt::UserRole).toLongLong() == id) return row;
        }
        return -1;
    }
    // Selecting a row is how the tests load a record into the form, just as a click would.
    void select(qint64 id) { tab.table->selectRow(row_of(id)); }
    // Lists through the service, so the lock applies. The tests rely on the newest record coming
    // first, for example stored()[0] after a create or copy.
    std::vector<NoteEventRecord> stored() { return store.notes_service.list_entries(); }
    std::optional<NoteEventRecord> stored(qint64 id) {
        for (const NoteEventRecord& r : stored()) {
            if (r.record_id == id) return r;
        }
        return std::nullopt;
    }
    QStringList items(QComboBox* combo) {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i) list << combo->itemText(i);
        return list;
    }
    QStringList status_texts() {
        QStringList texts;
        // Each spy entry holds the signal's arguments; the first one is the message text.
        for (int i = 0; i < messages.count(); ++i) texts << messages.at(i).at(0).toString();
        return texts;
    }

    RecordStore store;
    NotesEventsTab tab{store.notes_service};
    ModalAnswerer answers;
    QSignalSpy messages{&tab, &NotesEventsTab::status_message};
};

// ------------------------------------------------------------------ grid ---

TEST_F(NotesEventsTabTest, StatusAndDeadlineColours) {
    // A null pointer in the colour fields means the role holds no value, which the colour lambda
    // turns into an empty string.
    struct Case {
        QString status;
        QString deadline;
        const char* deadline_background;  // nullptr: no colour
        const char* deadline_text;
        const char* status_background;
        const char* status_text;
    };
    // Only Not Complete gives the deadline cell a colour: red text on white when the date is past
    // (also in the basic form 20240614), orange with dark text on the day, none later or when
    // blank. Status colours depend on the status alone; empty and Cancelled get none.
    const std::vector<Case> cases = {
        {"Not Complete", "2024-06-14", "#dc3545", "#ffffff", "#dc3545", "#ffffff"},
        {"Not Complete", "20240614", "#dc3545", "#ffffff", "#dc3545", "#ffffff"},
        {"Not Complete", "2024-06-15", "#fd7e14", "#212529", "#dc3545", "#ffffff"},
        {"Not Complete", "2024-06-16", nullptr, nullptr, "#dc3545", "#ffffff"},
        {"Not Complete", "", nullptr, nullptr, "#dc3545", "#ffffff"},
        {"In Progress", "2024-06-14", nullptr, nullptr, "#ffc107", "#212529"},
        {"In Progress", "2024-06-15", nullptr, nullptr, "#ffc107", "#212529"},
        {"Complete", "2024-06-14", nullptr, nullptr, "#198754", "#ffffff"},
        {"", "2024-06-14", nullptr, nullptr, nullptr, nullptr},
        {"Cancelled", "2024-06-14", nullptr, nullptr, nullptr, nullptr},
    };
    std::vector<NoteEventRecord> records;
    for (size_t i = 0; i < cases.size(); ++i) {
        // IDs run from 1 upward, so case i is found again as record i + 1 whatever order the grid
        // sorts into.
        records.push_back(note(static_cast<qint64>(i + 1), "Work", "n", cases[i].deadline, cases[i].status));
    }
    put(records);
    tab.refresh_data();
    ASSERT_EQ(rows(), static_cast<int>(cases.size()));

    // QColor::name gives lower-case #rrggbb. An empty role yields an empty string, which matches
    // the QString built from a null pointer.
    const auto colour = [&](int row, int column, int role) -> QString {
        const QVariant value = cell(row, column, role);
        return value.isValid() ? value.value<QBrush>().color().name() : QString();
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(("status " + c.status + ", deadline " + c.deadline).toStdString());
        const int row = row_of(static_cast<qint64>(i + 1));
        EXPECT_EQ(colour(row, Column::Deadline, Qt::BackgroundRole), QString(c.deadline_background));
        EXPECT_EQ(colour(row, Column::Deadline, Qt::ForegroundRole), QString(c.deadline_text));
        EXPECT_EQ(colour(row, Column::Status, Qt::BackgroundRole), QString(c.status_background));
        EXPECT_EQ(colour(row, Column::Status, Qt::ForegroundRole), QString(c.status_text));
        // Every Status cell is centred and has no font of its own, whether or not it is coloured.
        EXPECT_EQ(cell(row, Column::Status, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        EXPECT_FALSE(cell(row, Column::Status, Qt::FontRole).isValid());
        // The deadline is shown exactly as stored; 20240614 is not reformatted.
        EXPECT_EQ(cell(row, Column::Deadline).toString(), c.deadline);
    }
}

TEST_F(NotesEventsTabTest, GridShowsStoredTextsAndSortsTheUsersWay) {
    put({note(9, "A", "nine", "2024-07-01", "", "", "2024-05-01T09:00:00Z"),
         note(10, "B", "ten", "2024-06-01"), note(100, "C", "hundred", "2024-08-01")});
    tab.refresh_data();
    // Before any heading is clicked: the highest ID first, by number.
    EXPECT_EQ(shown_ids(), (std::vector<qint64>{100, 10, 9}));
    EXPECT_EQ(cell(row_of(9), Column::DateTime).toString(), "2024-05-01T09:00:00Z");

    // Setting the indicator re-sorts the view. Descending deadlines 2024-08-01, 2024-07-01,
    // 2024-06-01 give 100, 9, 10.
    tab.table->horizontalHeader()->setSortIndicator(Column::Deadline, Qt::DescendingOrder);
    EXPECT_EQ(shown_ids(), (std::vector<qint64>{100, 9, 10}));

    // Saving a note reloads the grid; the user's sort stays.
    select(10);
    // Only the category changes; the other form fields keep what selecting record 10 loaded.
    tab.main_category_combo->setEditText("B2");
    tab.update_button->click();
    EXPECT_EQ(stored(10)->main_category, "B2");
    EXPECT_EQ(tab.table->horizontalHeader()->sortIndicatorSection(), Column::Deadline);
    EXPECT_EQ(shown_ids(), (std::vector<qint64>{100, 9, 10}));

    // The Status column keeps its width whatever the rows.
    EXPECT_GE(tab.table->horizontalHeader()->sectionSize(Column::Status), STATUS_COLUMN_MINIMUM_WIDTH);
    // A fixed resize mode keeps the Status column at its width however the other columns are
    // stretched.
    EXPECT_EQ(tab.table->horizontalHeader()->sectionResizeMode(Column::Status), QHeaderView::Fixed);
}

TEST_F(NotesEventsTabTest, AVeryLongTextShowsItsStartButSortsAndSearchesWhole) {
    // Both long texts are exactly one character over DISPLAY_TEXT_LIMIT, so their shown starts are
    // identical and only the last character tells them apart.
    const QString start(NotesEventsTableModel::DISPLAY_TEXT_LIMIT, u'x');
    put({note(1, "Work", start + "b"), note(2, "Work", start + "a"), note(3, "Work", "short")});
    tab.refresh_data();
    ASSERT_EQ(shown_ids(), (std::vector<qint64>{3, 2, 1}));
    EXPECT_TRUE(
        lorvan::testing::same_text(cell(row_of(1), Column::EventNote).toString(), start + QChar(0x2026)));
    EXPECT_EQ(cell(row_of(3), Column::EventNote).toString(), "short");

    // Descending by note puts the text ending in b above the one ending in a, which is only
    // possible if the full texts are compared. "short" is last because s sorts before x.
    tab.table->horizontalHeader()->setSortIndicator(Column::EventNote, Qt::DescendingOrder);
    EXPECT_EQ(shown_ids(), (std::vector<qint64>{1, 2, 3}));
    // "xa" occurs only where record 2's x run meets its final a, past the shown part, so the
    // search uses the whole text.
    tab.text_filter->setText("xa");
    EXPECT_EQ(shown_ids(), std::vector<qint64>{2});
}

TEST_F(NotesEventsTabTest, LoadFailureKeepsWhatIsShown) {
    put({note(1, "Work", "one")});
    tab.refresh_data();
    // While locked, the service refuses data access, so the reload fails with the security
    // sentence inside the load error.
    store.lock();
    answers.press(QMessageBox::Ok);
    tab.refresh_data();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Notes and Events Load Error");
    EXPECT_EQ(answers.seen()[0].text,
              "Unable to load notes and events:\n\nUnlock the encryption password before accessing data.");
    EXPECT_EQ(answers.seen()[0].icon, QMessageBox::Critical);
    // A failed load leaves the rows already shown and the tab's records in place and sends no
    // status message.
    EXPECT_EQ(shown_ids(), std::vector<qint64>{1});
    EXPECT_EQ(tab.records.size(), 1);
    EXPECT_EQ(messages.count(), 0);
}

// --------------------------------------------------------------- filters ---

TEST_F(NotesEventsTabTest, FiltersNarrowTheRows) {
    put({
        note(1, "Homework", "essay", "2024-06-14", "Not Complete", "Maths"),
        note(2, "NETWORK", "cables", "2024-06-14", "In Progress"),
        note(3, "Work", "report", "2024-06-14", "Complete"),
        note(4, "Home", "paint", "2024-06-15", "Cancelled"),
        note(5, "Home", "garden", "2024-06-20", ""),
        note(6, "Travel", "2024-05 trip", "", "Not Complete"),
        note(7, "Home", "odd deadline", "2024-06-14", "", "Maths"),
    });
    tab.refresh_data();

    struct Case {
        const char* field;
        QString value;
        std::vector<qint64> shown;
    };
    // Matches are case-insensitive substrings after trimming: " WORK " finds Homework, NETWORK and
    // Work. The status "Complete" also finds Not Complete. Overdue lists only 1 and 2, the past
    // deadlines with Not Complete or In Progress; 3 (Complete) and 7 (no status) on the same date
    // stay out. Due Today and Upcoming keep 4 (Cancelled) and 5 (no status).
    const std::vector<Case> cases = {
        {"main", " WORK ", {3, 2, 1}},
        {"main", "home", {7, 5, 4, 1}},
        {"sub", "MATHS", {7, 1}},
        {"status", "Complete", {6, 3, 1}},
        {"status", "progress", {2}},
        {"deadline", "Overdue", {2, 1}},
        {"deadline", "Due Today", {4}},
        {"deadline", "Upcoming", {5}},
        {"deadline", "No Deadline", {6}},
        {"search", "2024-05", {6}},    // entry date-times are 2024-06-01, the text holds 2024-05
        {"search", "2024-06-2", {5}},  // the deadline 2024-06-20
        {"search", "7", {}},           // never the ID column alone
        {"search", "cancelled", {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value.toStdString());
        // Each case starts from cleared filters, so a previous case's filter never narrows the
        // next one.
        tab.clear_filters_button->click();
        const std::string field = c.field;
        if (field == "main") tab.main_filter->setEditText(c.value);
        if (field == "sub") tab.sub_filter->setEditText(c.value);
        if (field == "status") tab.status_filter->setEditText(c.value);
        if (field == "deadline") tab.deadline_filter->setCurrentText(c.value);
        if (field == "search") tab.text_filter->setText(c.value);
        EXPECT_EQ(shown_ids(), c.shown);
        // The count box and the enabled state of the visible-rows export follow the rows in view,
        // while export-all stays enabled.
        EXPECT_EQ(tab.visible_count_edit->text(), QString::number(c.shown.size()));
        EXPECT_EQ(tab.export_visible_button->isEnabled(), !c.shown.empty());
        EXPECT_TRUE(tab.export_all_button->isEnabled());
    }
    // Filters work together.
    tab.clear_filters_button->click();
    // Home (1, 4, 5, 7) combined with overdue (1, 2) leaves only record 1, so the filters are
    // combined with AND.
    tab.main_filter->setEditText("home");
    tab.deadline_filter->setCurrentText("Overdue");
    EXPECT_EQ(shown_ids(), std::vector<qint64>{1});
}

TEST_F(NotesEventsTabTest, FilterChoicesFollowTheStoreAndKeepTheirTexts) {
    put({note(1, "Work", "a", "", "", "Desk"), note(2, "work", "b", "", "", "Phone"), note(3, "Home", "c")});
    // A filter text that matches no stored category survives the reload that refills the items.
    tab.main_filter->setEditText("Nowhere");
    tab.refresh_data();
    // Items are sorted, and categories differing only in case stay as separate entries; upper-case
    // W sorts before lower-case w.
    EXPECT_EQ(items(tab.main_filter), (QStringList{"Home", "Work", "work"}));
    EXPECT_EQ(tab.main_filter->currentText(), "Nowhere");
    EXPECT_EQ(items(tab.status_filter), NOTES_EVENTS_STATUSES);
    EXPECT_TRUE(items(tab.sub_filter).isEmpty());

    tab.main_filter->setEditText(" WORK");
    // The main filter " WORK" matches both Work and work, so the sub-category choices gather from
    // both: Desk and Phone.
    EXPECT_EQ(items(tab.sub_filter), (QStringList{"Desk", "Phone"}));
    EXPECT_EQ(shown_ids(), (std::vector<qint64>{2, 1}));

    // CLEAR FILTERS blanks the texts but keeps the choices; the sub-category
    // items stay those of the old main-category text.
    tab.clear_filters_button->click();
    EXPECT_EQ(tab.main_filter->currentText(), "");
    EXPECT_EQ(items(tab.main_filter), (QStringList{"Home", "Work", "work"}));
    EXPECT_EQ(items(tab.sub_filter), (QStringList{"Desk", "Phone"}));
    EXPECT_EQ(rows(), 3);

    // Enter adds the typed text to the list, as Qt does by default; the next
    // reload drops it.
    tab.main_filter->setEditText("Typed");
    QTest::keyClick(tab.main_filter, Qt::Key_Return);
    EXPECT_TRUE(items(tab.main_filter).contains("Typed"));
    tab.refresh_data();
    EXPECT_FALSE(items(tab.main_filter).contains("Typed"));
    EXPECT_EQ(tab.main_filter->currentText(), "Typed");
}

TEST_F(NotesEventsTabTest, HiddenUntilAFilterAfterAnUnlock) {
    put({note(1, "Work", "one", "2024-07-01"), note(2, "Home", "two")});
    const auto expect_hidden = [&] {
        EXPECT_EQ(rows(), 0);
        EXPECT_EQ(tab.visible_count_edit->text(), "0");
        EXPECT_FALSE(tab.export_visible_button->isEnabled());
        EXPECT_TRUE(tab.export_all_button->isEnabled());
    };

    // A search typed and deleted again ends the wait; spaces alone do not.
    tab.refresh_data(std::nullopt, true);
    EXPECT_EQ(tab.records.size(), 2);
    expect_hidden();
    // A search of spaces only is not taken as a filter, so the grid stays hidden.
    tab.text_filter->setText("   ");
    expect_hidden();
    tab.text_filter->setText("o");
    tab.text_filter->setText("");
    EXPECT_EQ(rows(), 2);

    // Any deadline choice but "All Deadlines" is a filter; going back keeps
    // the rows shown.
    tab.refresh_data(std::nullopt, true);
    expect_hidden();
    // Only record 1 has a deadline after kToday; record 2 has none.
    tab.deadline_filter->setCurrentText("Upcoming");
    EXPECT_EQ(shown_ids(), std::vector<qint64>{1});
    tab.deadline_filter->setCurrentText("All Deadlines");
    EXPECT_EQ(rows(), 2);

    // CLEAR FILTERS ends it.
    tab.refresh_data(std::nullopt, true);
    expect_hidden();
    tab.clear_filters_button->click();
    EXPECT_EQ(rows(), 2);

    // A record to select: no waiting, the record selected.
    tab.refresh_data(1, true);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(tab.selected_record_id, 1);

    // Filters already set: the load's own pass ends the wait.
    tab.text_filter->setText("two");
    tab.refresh_data(std::nullopt, true);
    EXPECT_EQ(shown_ids(), std::vector<qint64>{2});
    EXPECT_FALSE(tab._hide_grid_until_filter);
}

TEST_F(NotesEventsTabTest, ResetViewEmptiesWithoutTheService) {
    put({note(1, "Work", "one", "2024-07-01", "Complete", "Desk")});
    tab.refresh_data(std::nullopt, true);
    tab.text_filter->setText("one");
    select(1);
    tab.main_filter->setEditText("Work");
    // Locking before the reset proves reset_view makes no service call, because a call would have
    // raised an error box.
    store.lock();

    tab.reset_view();
    EXPECT_EQ(answers.seen().size(), 0u);
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(tab.records.empty());
    EXPECT_FALSE(tab.selected_record_id);
    EXPECT_FALSE(tab._hide_grid_until_filter);
    EXPECT_EQ(tab.visible_count_edit->text(), "0");
    EXPECT_FALSE(tab.export_visible_button->isEnabled());
    EXPECT_FALSE(tab.export_all_button->isEnabled());
    // The filter combos lose both their items and their texts; the deadline filter returns to All
    // Deadlines.
    for (QComboBox* combo : {tab.main_filter, tab.sub_filter, tab.status_filter}) {
        EXPECT_EQ(combo->count(), 0);
        EXPECT_EQ(combo->currentText(), "");
    }
    EXPECT_EQ(tab.text_filter->text(), "");
    EXPECT_EQ(tab.deadline_filter->currentText(), "All Deadlines");
    // The form keeps its categories and clears the rest.
    EXPECT_EQ(tab.main_category_combo->currentText(), "Work");
    EXPECT_EQ(tab.subcategory_combo->currentText(), "Desk");
    EXPECT_EQ(tab.event_note_edit->toPlainText(), "");
    EXPECT_FALSE(tab.deadline_checkbox->isChecked());
    EXPECT_EQ(tab.status_combo->currentText(), "");
}

// ------------------------------------------------------------------ form ---

TEST_F(NotesEventsTabTest, FormDeadline) {
    // While the box is unticked, the editor's date is ignored and the form gives an empty
    // deadline.
    tab.deadline_edit->setDate(QDate(2024, 1, 5));
    EXPECT_EQ(tab._form_values().deadline, "");
    tab.deadline_checkbox->setChecked(true);
    EXPECT_TRUE(tab.deadline_edit->isEnabled());
    // The editor shows the date as day/month/year, but the form gives it as yyyy-MM-dd.
    EXPECT_EQ(tab.deadline_edit->text(), "05/01/2024");
    EXPECT_EQ(tab._form_values().deadline, "2024-01-05");

    // Stored forms other than yyyy-MM-dd load as their date.
    put({note(1, "Work", "basic", "20240105"), note(2, "Work", "week", "2024-W01-1"),
         note(3, "Work", "old", "1600-03-01"), note(4, "Work", "ancient", "0050-01-01"),
         note(5, "Work", "none")});
    tab.refresh_data();
    const std::vector<std::pair<qint64, QDate>> loads = {
        {1, QDate(2024, 1, 5)}, {2, QDate(2024, 1, 1)}, {3, QDate(1600, 3, 1)}};
    for (const auto& [id, date] : loads) {
        select(id);
        EXPECT_TRUE(tab.deadline_checkbox->isChecked());
        EXPECT_EQ(tab.deadline_edit->date(), date) << id;
    }
    // No deadline: unticked, the editor keeps its date.
    select(5);
    EXPECT_FALSE(tab.deadline_checkbox->isChecked());
    EXPECT_FALSE(tab.deadline_edit->isEnabled());
    // The editor still holds record 3's date, the last one it showed, because selecting a record
    // without a deadline does not reset it.
    EXPECT_EQ(tab.deadline_edit->date(), QDate(1600, 3, 1));
    EXPECT_EQ(tab._form_values().deadline, "");

    // UPDATE of the basic form keeps the date.
    select(1);
    tab.update_button->click();
    // The basic form 20240105 is written back as 2024-01-05, so an update without edits still
    // normalises the deadline.
    EXPECT_EQ(stored(1)->deadline, "2024-01-05");

    // A year the editor cannot show is written back unchanged...
    select(4);
    // Selecting record 4 leaves the editor at the date record 1 loaded, because the stored year
    // cannot be shown.
    EXPECT_EQ(tab.deadline_edit->date(), QDate(2024, 1, 5));
    tab.event_note_edit->setPlainText("ancient, edited");
    tab.update_button->click();
    EXPECT_EQ(stored(4)->deadline, "0050-01-01");
    EXPECT_EQ(stored(4)->event_note, "ancient, edited");
    // It belongs to that record only.
    select(5);
    tab.deadline_checkbox->setChecked(true);
    // The kept 0050 text belongs to record 4 only; another record with the box ticked takes the
    // editor's date.
    EXPECT_EQ(tab._form_values().deadline, "2024-01-05");
    // ... and is replaced when the user picks a date.
    select(4);
    EXPECT_EQ(tab._form_values().deadline, "0050-01-01");
    tab.deadline_edit->setDate(QDate(2025, 2, 3));
    tab.update_button->click();
    EXPECT_EQ(stored(4)->deadline, "2025-02-03");
    EXPECT_EQ(answers.seen().size(), 0u);
}

TEST_F(NotesEventsTabTest, LoadingARecordFillsTheFormAndItsChoices) {
    put({note(1, "Work", "one", "", "In Progress", "Desk"), note(2, "work", "two", "", "", "Phone"),
         note(3, "Home", "three", "", "", "Garden")});
    // Texts typed into the form's category combos, blanks included, survive the reload of their
    // items.
    tab.main_category_combo->setEditText("  Typed main ");
    tab.subcategory_combo->setEditText("typed sub");
    tab.refresh_data();
    // Typed texts survive the reload of the items.
    EXPECT_EQ(tab.main_category_combo->currentText(), "  Typed main ");
    EXPECT_EQ(tab.subcategory_combo->currentText(), "typed sub");
    EXPECT_EQ(items(tab.main_category_combo), (QStringList{"Home", "Work", "work"}));
    // Sub-category choices stay empty until a record is loaded into the form.
    EXPECT_TRUE(items(tab.subcategory_combo).isEmpty());

    select(1);
    EXPECT_EQ(tab.selected_record_id, 1);
    EXPECT_EQ(tab.main_category_combo->currentText(), "Work");
    // The choices for Work include Phone from the work record, so they are gathered without regard
    // to case.
    EXPECT_EQ(items(tab.subcategory_combo), (QStringList{"Desk", "Phone"}));
    EXPECT_EQ(tab.subcategory_combo->currentText(), "Desk");
    EXPECT_EQ(tab.event_note_edit->toPlainText(), "one");
    EXPECT_EQ(tab.status_combo->currentText(), "In Progress");

    // An emptied selection keeps the record in the form.
    tab.table->clearSelection();
    EXPECT_EQ(tab.selected_record_id, 1);
    // _form_values keeps blanks.
    tab.main_category_combo->setEditText(" Work ");
    EXPECT_EQ(tab._form_values().main_category, " Work ");
}

// --------------------------------------------------------------- actions ---

TEST_F(NotesEventsTabTest, NewAsksAboutDuplicatesAndPreparesTheNextEntry) {
    // The duplicate check matches after trimming and ignoring case: "  WORK " equals Work and
    // "call bob " equals Call Bob, and the deadline is the same. Status is not compared, since
    // Complete differs from the form's empty status.
    put({note(1, "Work", "Call Bob", "2024-07-01", "Complete")});
    tab.refresh_data();
    tab.main_category_combo->setEditText("  WORK ");
    tab.event_note_edit->setPlainText("call bob ");
    tab.deadline_checkbox->setChecked(true);
    tab.deadline_edit->setDate(QDate(2024, 7, 1));

    // No cancels the create and leaves the form untouched, so the user can edit and try again.
    answers.press(QMessageBox::No);
    tab.new_button->click();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Entry Already Exists");
    EXPECT_EQ(
        answers.seen()[0].text,
        "A note or event already exists with the same categories, text, and deadline. Import another copy?");
    EXPECT_EQ(answers.seen()[0].default_button, "&No");
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(tab.event_note_edit->toPlainText(), "call bob ");

    answers.press(QMessageBox::Yes);
    tab.new_button->click();
    ASSERT_EQ(stored().size(), 2u);
    // The stored main category is the trimmed form text; _form_values itself keeps the blanks.
    EXPECT_EQ(stored()[0].main_category, "WORK");
    EXPECT_EQ(status_texts(), QStringList{"Note or event created successfully."});
    // Ready for the next entry: categories as stored, the rest cleared.
    EXPECT_FALSE(tab.selected_record_id);
    EXPECT_EQ(tab.main_category_combo->currentText(), "WORK");
    EXPECT_EQ(tab.event_note_edit->toPlainText(), "");
    EXPECT_FALSE(tab.deadline_checkbox->isChecked());
    EXPECT_EQ(rows(), 2);

    // Validation: a warning with the service's sentence, nothing stored.
    tab.main_category_combo->setEditText("   ");
    tab.event_note_edit->setPlainText("x");
    answers.press(QMessageBox::Ok);
    tab.new_button->click();
    // The box is the third one seen, after the two duplicate questions. Spaces alone count as no
    // main category.
    ASSERT_EQ(answers.seen().size(), 3u);
    EXPECT_EQ(answers.seen()[2].title, "Create Note or Event");
    EXPECT_EQ(answers.seen()[2].text, "Enter a value for: Main Category.");
    EXPECT_EQ(answers.seen()[2].icon, QMessageBox::Warning);
    EXPECT_EQ(stored().size(), 2u);
    // The one status message is the earlier create; the failed validation adds none.
    EXPECT_EQ(messages.count(), 1);
}

TEST_F(NotesEventsTabTest, CopyTakesTheFormAsItStands) {
    put({note(1, "Work", "original", "", "Not Complete")});
    tab.refresh_data();

    // With no record selected, Copy only warns.
    answers.press(QMessageBox::Ok);
    tab.copy_button->click();
    EXPECT_EQ(answers.seen().at(0).title, "Select an Entry");
    EXPECT_EQ(answers.seen().at(0).text, "Select a note or event first.");

    select(1);
    tab.event_note_edit->setPlainText("edited copy");
    // The copy takes the edited note and the form's status and leaves record 1 unchanged. The new
    // record becomes the selected one.
    tab.copy_button->click();
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored(1)->event_note, "original");
    const qint64 copy_id = stored()[0].record_id;
    EXPECT_EQ(stored(copy_id)->event_note, "edited copy");
    EXPECT_EQ(stored(copy_id)->status, "Not Complete");
    EXPECT_EQ(tab.selected_record_id, copy_id);
    EXPECT_EQ(status_texts(), QStringList{"Note or event copied successfully."});
    EXPECT_EQ(answers.seen().size(), 1u);
}

TEST_F(NotesEventsTabTest, UpdateWithoutAnEditStoresTheTextExactly) {
    const auto texts = lorvan::testing::awkward_texts();
    std::vector<NoteEventRecord> records;
    // IDs run from 1 in the order of awkward_texts, so record_id - 1 finds each text's name again
    // for the trace.
    for (const auto& [name, text] : texts) records.push_back(note(qint64(records.size()) + 1, "Work", text));
    put(records);
    tab.refresh_data();
    for (const NoteEventRecord& record : records) {
        SCOPED_TRACE(texts[size_t(record.record_id - 1)].name);
        select(record.record_id);
        // A save without any edit must write back the exact text, so loading into and reading from
        // the form loses nothing.
        tab.update_button->click();
        ASSERT_TRUE(stored(record.record_id));
        EXPECT_TRUE(lorvan::testing::same_text(stored(record.record_id)->event_note, record.event_note));
    }
    EXPECT_EQ(answers.seen().size(), 0u);
}

TEST_F(NotesEventsTabTest, UpdateAndDeleteOfAVanishedEntry) {
    put({note(1, "Work", "one"), note(2, "Work", "two")});
    tab.refresh_data();
    select(1);
    // The record is deleted through the service behind the tab's back, so the grid and form still
    // hold it.
    store.notes_service.delete_entry(1);

    tab.event_note_edit->setPlainText("changed");
    answers.press(QMessageBox::Ok);
    // The failed update neither reloads the grid nor clears the form, so the user's edit stays on
    // screen.
    tab.update_button->click();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Entry Not Found");
    EXPECT_EQ(answers.seen()[0].text, "The entry no longer exists.");
    // Neither the grid nor the form reloads.
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(tab.selected_record_id, 1);
    EXPECT_EQ(tab.event_note_edit->toPlainText(), "changed");

    // DELETE: answered No changes nothing; Yes of a vanished entry reloads
    // and reports nothing.
    answers.press(QMessageBox::No);
    tab.delete_button->click();
    EXPECT_EQ(answers.seen().at(1).title, "Delete Note or Event");
    EXPECT_EQ(answers.seen().at(1).text, "Delete the selected note or event?\n\nThis cannot be undone.");
    EXPECT_EQ(answers.seen().at(1).default_button, "&No");
    EXPECT_EQ(rows(), 2);
    answers.press(QMessageBox::Yes);
    // Confirming the delete of a record already gone reloads the grid and clears the form but
    // sends no status message.
    tab.delete_button->click();
    EXPECT_EQ(rows(), 1);
    EXPECT_FALSE(tab.selected_record_id);
    EXPECT_EQ(tab.event_note_edit->toPlainText(), "");
    EXPECT_EQ(messages.count(), 0);

    select(2);
    answers.press(QMessageBox::Yes);
    // A real delete sends the success message. The locked-store error box the next test expects
    // comes from the same Delete path.
    tab.delete_button->click();
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(status_texts(), QStringList{"Note or event deleted successfully."});
}

// Record 1 is selected, so Copy, Update and Delete have a target and a filled form. The lock is
// the only reason each action fails.
TEST_F(NotesEventsTabTest, ActionsReportALockedStore) {
    put({note(1, "Work", "one")});
    tab.refresh_data();
    select(1);
    store.lock();
    struct Case {
        QPushButton* button;
        std::vector<QMessageBox::StandardButton> answers;
        QString title;
    };
    const std::vector<Case> cases = {
        {tab.new_button, {QMessageBox::Ok}, "Create Note or Event"},
        {tab.copy_button, {QMessageBox::Ok}, "Copy Note or Event"},
        {tab.update_button, {QMessageBox::Ok}, "Update Note or Event"},
        {tab.delete_button, {QMessageBox::Yes, QMessageBox::Ok}, "Delete Note or Event"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const size_t before = answers.seen().size();
        for (const auto button : c.answers) answers.press(button);
        c.button->click();
        ASSERT_EQ(answers.seen().size(), before + c.answers.size());
        EXPECT_EQ(answers.seen().back().title, c.title);
        EXPECT_EQ(answers.seen().back().text, "Unlock the encryption password before accessing data.");
        EXPECT_EQ(answers.seen().back().icon, QMessageBox::Warning);
    }
    EXPECT_EQ(messages.count(), 0);
    // No action changed the grid or sent a status message while locked.
    EXPECT_EQ(rows(), 1);
}

// ------------------------------------------------------------------- CSV ---

TEST_F(NotesEventsTabTest, EmptyExportIsTheHeadingLineOnly) {
    TempDir dir;
    // Writing creates the missing sub folder. With no records, the file holds only the heading
    // line ended by CRLF, and reading it back gives an empty list.
    NotesEventsTab::_write_csv(dir / "sub" / "empty.csv", {});
    EXPECT_EQ(read_file(dir / "sub" / "empty.csv"),
              "\xEF\xBB\xBFID,Date / Time,Main Category,Sub Category,Event / Note,Deadline,Status\r\n");
    EXPECT_TRUE(NotesEventsTab::_read_csv(dir / "sub" / "empty.csv").empty());
}

TEST_F(NotesEventsTabTest, ExportAndImportRoundTrip) {
    TempDir dir;
    // The records carry commas, quotes, CRLF, lone LF and lone CR in one text, non-ASCII letters,
    // doubled spaces, and entry times and deadlines in several forms. All of them must come back
    // unchanged.
    const std::vector<NoteEventRecord> originals = {
        note(5, "Work, office", "He said \"hi\"\r\nthen left\nand\rcame back", "20240105", "In Progress",
             "a, b", "2024-01-05T08:30:00.250+01:00"),
        note(42, "Home", "plain", "", "", "", "2023-12-31 23:59:59"),
        note(7, "Ünïcode ß", "inner  spaces,\"kept\"", "2024-W01-1", "Cancelled", "", "20240105"),
    };
    put(originals);
    tab.refresh_data();
    const std::vector<NoteEventRecord> listed = stored();

    // Export all: the question, then a name without ".csv" that the export
    // completes.
    answers.press(QMessageBox::Yes).then(choose_file(dir / "notes"));
    tab.export_all_button->click();
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[0].title, "Export Notes and Events");
    EXPECT_EQ(answers.seen()[0].text, "Export 3 records to an unencrypted CSV file?");
    EXPECT_EQ(answers.seen()[1].title, "Export Notes and Events");
    const std::filesystem::path file = dir / "notes.csv";
    // The message names notes.csv, the completed name, so the written file is the one read back
    // below.
    EXPECT_EQ(status_texts(),
              QStringList{"Exported 3 rows to " + QString::fromStdString(file.string()) + "."});

    // Into an empty database: IDs, date-times and texts come back unchanged.
    RecordStore other;
    // A second tab on an empty store imports the file, keeping the source tab and store untouched.
    NotesEventsTab target(other.notes_service);
    QSignalSpy target_messages(&target, &NotesEventsTab::status_message);
    // Queued for the import: the file dialog, the question answered by the button text "Import
    // Data", then Ok on the summary.
    answers.then(choose_file(file)).press_text("Import Data").press(QMessageBox::Ok);
    target.import_button->click();
    // Five boxes in all: the two from the export, plus the file dialog, the question and the
    // summary of the import.
    ASSERT_EQ(answers.seen().size(), 5u);
    EXPECT_EQ(answers.seen()[3].title, "Import Notes and Events");
    EXPECT_EQ(answers.seen()[3].text, "Import 3 records?");
    EXPECT_EQ(answers.seen()[3].informative_text,
              "Existing records: 0\nDuplicates: 0\n\nThis CSV is unencrypted and should be stored securely.");
    EXPECT_EQ(answers.seen()[4].title, "Import Complete");
    EXPECT_EQ(answers.seen()[4].text, "Imported records: 3\nSkipped duplicates: 0");
    ASSERT_EQ(target_messages.count(), 1);
    EXPECT_EQ(target_messages.at(0).at(0).toString(), "Imported 3 notes and events; skipped 0.");
    // Whole records are compared, IDs and entry times included, against the source store's own
    // listing.
    EXPECT_EQ(other.notes_service.list_entries(), listed);
    EXPECT_EQ(target.records.size(), 3);
}

TEST_F(NotesEventsTabTest, ImportAsksAboutDuplicates) {
    TempDir dir;
    put({note(1, "Work", "a"), note(2, "Work", "b"), note(3, "Work", "c")});
    tab.refresh_data(std::nullopt, true);
    // Ten rows: three equal stored notes or earlier rows.
    std::vector<NoteEventRecord> rows_in_file;
    for (int i = 1; i <= 7; ++i) rows_in_file.push_back(note(100 + i, "Home", QString("new %1").arg(i)));
    rows_in_file.push_back(note(201, " work ", "A"));
    rows_in_file.push_back(note(202, "Work", "b"));
    rows_in_file.push_back(note(203, "Home", "new 1"));
    NotesEventsTab::_write_csv(dir / "in.csv", rows_in_file);

    struct Case {
        QString button;
        qint64 imported;
        qint64 skipped;
    };
    // Cancel must import nothing, while skipping duplicates imports the seven new rows.
    for (const Case& c : {Case{"Cancel", 0, 0}, Case{"Import and Skip Duplicates", 7, 3}}) {
        SCOPED_TRACE(c.button.toStdString());
        const size_t before = answers.seen().size();
        answers.then(choose_file(dir / "in.csv")).press_text(c.button);
        // The summary box appears only when rows are imported, so Ok is queued only then.
        if (c.imported) answers.press(QMessageBox::Ok);
        tab.import_button->click();
        // The question is the second box after the file dialog; its default and escape buttons
        // keep a careless Enter or Escape from importing duplicates.
        const auto& box = answers.seen().at(before + 1);
        EXPECT_EQ(box.text, "Import 10 records?");
        EXPECT_EQ(
            box.informative_text,
            "Existing records: 3\nDuplicates: 3\n\nThis CSV is unencrypted and should be stored securely.");
        EXPECT_EQ(box.default_button, "Import and Skip Duplicates");
        EXPECT_EQ(box.escape_button, "Cancel");
        EXPECT_EQ(box.buttons.size(), 3u);
        EXPECT_EQ(stored().size(), static_cast<size_t>(3 + c.imported));
    }
    EXPECT_EQ(status_texts(), QStringList{"Imported 7 notes and events; skipped 3."});
    EXPECT_EQ(answers.seen().back().text, "Imported records: 7\nSkipped duplicates: 3");
    // The grid that waited for a filter shows its rows after the import.
    EXPECT_EQ(rows(), 10);

    // "Import All Rows" takes the duplicates too.
    answers.then(choose_file(dir / "in.csv")).press_text("Import All Rows").press(QMessageBox::Ok);
    tab.import_button->click();
    // Importing All Rows adds all ten file rows, duplicates included, to the ten stored ones.
    EXPECT_EQ(stored().size(), 20u);
    EXPECT_EQ(status_texts().back(), "Imported 10 notes and events; skipped 0.");
}

TEST_F(NotesEventsTabTest, ImportFailuresChangeNothing) {
    TempDir dir;
    put({note(1, "Work", "a")});
    tab.refresh_data();
    // A heading line followed by an empty line counts as no data rows.
    write_file(dir / "heading.csv",
               "ID,Date / Time,Main Category,Sub Category,Event / Note,Deadline,Status\r\n\r\n");
    write_file(dir / "bad_row.csv",
               "ID,Date / Time,Main Category,Sub Category,Event / Note,Deadline,Status\n"
               "1,2024-01-01,Work,,ok,,\n"
               "2,2024-01-01,Work,,bad status,,Done\n");
    // The headings do not match those of an export, so reading fails before any row is checked.
    write_file(dir / "bad_heading.csv", "ID,Date,Main Category\n");
    // The ID is the largest signed 64-bit value, which the import refuses as too large.
    write_file(dir / "largest_id.csv",
               "ID,Date / Time,Main Category,Sub Category,Event / Note,Deadline,Status\n"
               "9223372036854775807,2024-01-01,Work,,ok,,\n");
    struct Case {
        std::string file;
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };
    // Row numbers count the heading as row 1, so the third line of bad_row.csv is row 3. Row
    // faults are warnings naming the row, while a wrong heading is a critical failure.
    const std::vector<Case> cases = {
        {"heading.csv", "No Data to Import", "The CSV has no data rows.", QMessageBox::Information},
        {"bad_row.csv", "Import Notes and Events", "CSV row 3: Select a valid Status.", QMessageBox::Warning},
        {"largest_id.csv", "Import Notes and Events", "CSV row 2: ID 9223372036854775807 is too large.",
         QMessageBox::Warning},
        {"bad_heading.csv", "Import Notes and Events",
         "The operation failed:\n\nThe CSV headings do not match a Notes and Events export.",
         QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each import needs the file dialog answered and then Ok on the one box it shows.
        answers.then(choose_file(dir / c.file)).press(QMessageBox::Ok);
        tab.import_button->click();
        EXPECT_EQ(answers.seen().back().title, c.title);
        EXPECT_EQ(answers.seen().back().text, c.text);
        EXPECT_EQ(answers.seen().back().icon, c.icon);
    }
    // The open dialog accepts only existing files; a file gone by the time
    // it is read is reported by the reader.
    try {
        // FileNotFoundError carries the full path in its message.
        NotesEventsTab::_read_csv(dir / "missing.csv");
        ADD_FAILURE() << "no error";
    } catch (const FileNotFoundError& error) {
        EXPECT_EQ(error.message(),
                  "The CSV file does not exist: " + QString::fromStdString((dir / "missing.csv").string()));
    }
    // Locked: the security sentence before any question.
    store.lock();
    // While locked, the security warning appears right after the file is chosen, before any
    // question about the rows.
    answers.then(choose_file(dir / "bad_row.csv")).press(QMessageBox::Ok);
    tab.import_button->click();
    EXPECT_EQ(answers.seen().back().text, "Unlock the encryption password before accessing data.");
    store.unlock();
    // Unlocked again, the store still holds only its one record, so none of the failed imports
    // stored anything.
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(NotesEventsTabTest, ExportAsksBeforeReplacingTheCompletedName) {
    TempDir dir;
    write_file(dir / "notes.csv", "keep me");
    put({note(1, "Work", "a"), note(2, "Home", "b")});
    tab.refresh_data();
    // The search leaves only record 2 in view, so the visible-rows export covers one record.
    tab.text_filter->setText("home");

    // Visible rows only; the completed name exists: No keeps the file.
    answers.press(QMessageBox::Yes).then(choose_file(dir / "notes.txt")).press(QMessageBox::No);
    tab.export_visible_button->click();
    ASSERT_EQ(answers.seen().size(), 3u);
    EXPECT_EQ(answers.seen()[0].text, "Export 1 records to an unencrypted CSV file?");
    EXPECT_TRUE(answers.seen()[2].text.contains("notes.csv"));
    EXPECT_EQ(read_file(dir / "notes.csv"), "keep me");
    EXPECT_EQ(messages.count(), 0);

    // The same steps answered Yes replace the file with the single visible record, which reads
    // back as note b.
    answers.press(QMessageBox::Yes).then(choose_file(dir / "notes.txt")).press(QMessageBox::Yes);
    tab.export_visible_button->click();
    const auto records = NotesEventsTab::_read_csv(dir / "notes.csv");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].event_note, "b");
    EXPECT_EQ(messages.count(), 1);

    // No rows in view: nothing to export, no question.
    tab.text_filter->setText("nothing matches");
    EXPECT_FALSE(tab.export_visible_button->isEnabled());
    answers.press(QMessageBox::Ok);
    tab._export_visible_data();
    EXPECT_EQ(answers.seen().back().title, "No Data to Export");
    EXPECT_EQ(answers.seen().back().text, "There are no records to export.");
    // Every box that appeared during these exports had a queued answer.
    EXPECT_EQ(answers.unexpected_count(), 0);
}

}  // namespace
