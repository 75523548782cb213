/*
 * Checks the database-naming dialog through its public widgets. It covers the text and layout the
 * dialog opens with, the filename preview that follows both the name field and the rename box, and
 * the warnings Save shows for a bad name. It also covers the hundred-character limit on the field,
 * plain-text display of names, and closing without a warning. Each test builds its own dialog.
 * Where Save may open a message box, a ModalAnswerer made before the press records that box and
 * answers it with any queued button.
 */
#include "ui/database_name_dialog.h"

#include "ui/modal_answerer.h"
#include "qt_printers.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace lorvan;
using lorvan::testing::ModalAnswerer;

namespace {

// Returns the text of the label that the form layout pairs with `field`. The dialog must hold a
// QFormLayout and the paired widget must be a QLabel, because neither lookup is checked before
// use.
QString label_of(const DatabaseNameDialog& dialog, QWidget* field) {
    return qobject_cast<QLabel*>(dialog.findChild<QFormLayout*>()->labelForField(field))->text();
}

// Clicks Save the way a user would, so the dialog's own validation runs. The first
// QDialogButtonBox found is the one used.
void press_save(DatabaseNameDialog& dialog) {
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
}

}  // namespace

// The starting name arrives fully selected, so typing replaces it. The rename box starts unticked,
// so the preview reads "Filename unchanged" even though the name is valid.
TEST(DatabaseNameDialog, OpensWithTheCurrentNameSelected) {
    DatabaseNameDialog dialog("Family Accounts", "lorvan.db");
    EXPECT_EQ(dialog.windowTitle(), "Name Database");
    EXPECT_EQ(dialog.minimumWidth(), 520);
    EXPECT_EQ(dialog.name_edit->text(), "Family Accounts");
    EXPECT_EQ(dialog.name_edit->selectedText(), "Family Accounts");
    EXPECT_TRUE(dialog.name_edit->isClearButtonEnabled());
    EXPECT_FALSE(dialog.rename_file_check->isChecked());
    EXPECT_EQ(dialog.rename_file_check->text(), "Rename the database file to match this name");
    EXPECT_EQ(dialog.filename_preview->text(), "Filename unchanged");
    EXPECT_EQ(label_of(dialog, dialog.name_edit), "Database name:");
    // The rename check box sits in a form row without a label, so labelForField returns null for
    // it.
    EXPECT_EQ(dialog.findChild<QFormLayout*>()->labelForField(dialog.rename_file_check),
              nullptr);  // no label text
    EXPECT_EQ(label_of(dialog, dialog.filename_preview), "New filename:");
    EXPECT_EQ(dialog.findChild<QDialogButtonBox*>()->standardButtons(),
              QDialogButtonBox::Save | QDialogButtonBox::Cancel);

    // Gathers every label's text, because the explanatory lines and the current filename are not
    // reachable through named members.
    QStringList texts;
    for (auto* label : dialog.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(
        "Set the friendly name shown by Lorvan. You can also rename the database file to match."));
    EXPECT_TRUE(
        texts.contains("The database remains in the same application data folder. Existing "
                       "records, encryption, and backups are not changed."));
    EXPECT_TRUE(texts.contains("lorvan.db"));

    // Focus can only be checked once the window is shown and active. qWaitForWindowActive fails
    // the test if that never happens.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(QApplication::focusWidget(), dialog.name_edit);
}

// One dialog serves every case. Each case unticks the box, sets the name, then ticks the box, so
// the preview must update both on a text change and on a toggle. Worked examples from the table: "
// Family  Accounts  " gives "Family_Accounts.db", "con" gives "Lorvan_con.db" and "..." gives
// "lorvan.db". Empty, blank and control-character names leave the preview empty.
TEST(DatabaseNameDialog, PreviewFollowsTheNameAndTheBox) {
    DatabaseNameDialog dialog("", "lorvan.db");
    struct Case {
        QString name;
        QString preview;  // with the box ticked
    };
    const Case cases[] = {
        {"My Data: 2024", "My_Data_2024.db"},
        {"  Family  Accounts  ", "Family_Accounts.db"},
        {"con", "Lorvan_con.db"},
        {"...", "lorvan.db"},
        {"", ""},
        {"   ", ""},
        {QString("bad") + QChar(7) + "name", ""},
    };
    for (const auto& c : cases) {
        dialog.rename_file_check->setChecked(false);
        dialog.name_edit->setText(c.name);
        EXPECT_EQ(dialog.filename_preview->text(), "Filename unchanged") << c.name.toStdString();
        dialog.rename_file_check->setChecked(true);
        EXPECT_EQ(dialog.filename_preview->text(), c.preview) << c.name.toStdString();
        // rename_file() follows the box even when the preview is empty, so an unusable name does
        // not untick it.
        EXPECT_TRUE(dialog.rename_file());
    }
}

// Each case uses a fresh, shown dialog and queues one Ok for the warning box. A name of only
// spaces gets the same message as an empty one, and a tab counts as a control character. The
// checks hold whether or not the rename box is ticked.
TEST(DatabaseNameDialog, SaveRefusesAnInvalidNameWhetherOrNotTheFileIsRenamed) {
    struct Case {
        QString name;
        bool rename;
        QString text;
    };
    const Case cases[] = {
        {"", false, "Enter a database name."},
        {"   ", true, "Enter a database name."},
        {QString("tab\tinside"), false, "The database name cannot contain control characters."},
    };
    for (const auto& c : cases) {
        DatabaseNameDialog dialog("Old", "old.db");
        dialog.show();
        dialog.name_edit->setText(c.name);
        dialog.rename_file_check->setChecked(c.rename);
        ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        press_save(dialog);
        // The ASSERT ends this case before seen()[0] is read if no box, or more than one box,
        // appeared.
        ASSERT_EQ(answerer.seen().size(), 1u) << c.name.toStdString();
        EXPECT_EQ(answerer.seen()[0].title, "Database Name Required");
        EXPECT_EQ(answerer.seen()[0].text, c.text);
        EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Warning);
        // After the warning the dialog must still be open and the typed name left as it was, so
        // the user can correct it.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.name_edit->text(), c.name);
    }
}

// No answer is queued, so any box Save opened would show up in seen(); an empty list proves Save
// raised no warning.
TEST(DatabaseNameDialog, SaveAcceptsAValidName) {
    DatabaseNameDialog dialog("Old", "old.db");
    dialog.show();
    dialog.name_edit->setText("  Family  Accounts  ");
    dialog.rename_file_check->setChecked(true);
    ModalAnswerer answerer;
    press_save(dialog);
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The outer spaces are trimmed but the double space inside is kept: "  Family  Accounts  "
    // becomes "Family  Accounts".
    EXPECT_EQ(dialog.database_name(), "Family  Accounts");
    EXPECT_TRUE(dialog.rename_file());

    DatabaseNameDialog longest("Old", "old.db");
    longest.show();
    // setText with 150 characters is cut to 100 by the field, and that longest name still passes
    // Save.
    longest.name_edit->setText(QString(150, 'a'));
    EXPECT_EQ(longest.name_edit->text().size(), 100);
    press_save(longest);
    EXPECT_EQ(longest.result(), QDialog::Accepted);
}

// Each case moves the cursor to the end and inserts, as typing or pasting would. The limit counts
// characters, not UTF-16 units. Ninety-nine 'a' plus one emoji (two units) make 100 characters and
// are kept. At 100 'a' the emoji is dropped whole, never half kept. After 99 'a', emoji + 'b'
// keeps only the emoji. Pasting 101 emoji keeps 100, which is 200 UTF-16 units.
TEST(DatabaseNameDialog, TheFieldTakesAHundredCharactersAndNeverHalfOfOne) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    const QString a99(99, 'a');
    struct Case {
        QString start;
        QString typed;  // typed or pasted at the end
        QString kept;
    };
    const Case cases[] = {
        {a99, emoji, a99 + emoji},
        {a99 + 'a', emoji, a99 + 'a'},
        {a99, emoji + 'b', a99 + emoji},
        {"", QString(150, 'a'), QString(100, 'a')},
        {"", emoji.repeated(101), emoji.repeated(100)},
    };
    for (const auto& c : cases) {
        DatabaseNameDialog dialog(c.start, "lorvan.db");
        dialog.name_edit->end(false);
        dialog.name_edit->insert(c.typed);
        EXPECT_EQ(dialog.name_edit->text(), c.kept) << c.start.size() << " + " << c.typed.size();
    }

    // A hundred emoji are a hundred characters: a name the store takes.
    DatabaseNameDialog dialog(emoji.repeated(100), "lorvan.db");
    // The constructor keeps a starting name of 100 emoji whole, and Save accepts it without
    // showing a box.
    EXPECT_EQ(dialog.name_edit->text(), emoji.repeated(100));
    ModalAnswerer answerer;
    press_save(dialog);
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Both the filename preview and the label holding the current filename must use Qt::PlainText, so
// markup in a name is displayed exactly as typed. The current filename must also be selectable
// with the mouse.
TEST(DatabaseNameDialog, NamesAreShownAsPlainText) {
    DatabaseNameDialog dialog("<b>x</b>", "<img src=x>.db");
    dialog.rename_file_check->setChecked(true);
    EXPECT_EQ(dialog.filename_preview->textFormat(), Qt::PlainText);
    QLabel* current = nullptr;
    for (auto* label : dialog.findChildren<QLabel*>())
        if (label->text() == "<img src=x>.db") current = label;
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->textFormat(), Qt::PlainText);
    EXPECT_TRUE(current->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// Way 0 clicks Cancel and way 1 presses Escape in the name field. The press is queued with
// singleShot(0) so it runs inside exec()'s event loop. Even with an empty name, neither way may
// trigger the "Database Name Required" warning.
TEST(DatabaseNameDialog, CancelAndEscapeCloseWithoutAWarning) {
    for (int way = 0; way < 2; ++way) {
        DatabaseNameDialog dialog("Old", "old.db");
        dialog.name_edit->setText("");
        ModalAnswerer answerer;
        QTimer::singleShot(0, &dialog, [&] {
            if (way == 0) dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
            if (way == 1) QTest::keyClick(dialog.name_edit, Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected) << way;
        EXPECT_TRUE(answerer.seen().empty()) << way;
    }
}
