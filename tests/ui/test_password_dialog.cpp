/*
 * Tests PasswordDialog in its unlock mode and its set-up mode: the layout, the caller's title and
 * message, the order of the checks made when OK is pressed, and how OK, Cancel, Escape and closing
 * end the dialog. press_ok fills the fields, arms a ModalAnswerer for any warning box, clicks OK
 * and returns the boxes that appeared. expect_attempt builds a new dialog for each attempt and
 * checks one of two outcomes: acceptance with no box, or exactly one warning box with the dialog
 * still open and the typed text left as it was. The tests that call exec() queue their actions on
 * a zero-delay timer, so the actions run inside the dialog's own event loop.
 */
#include "ui/password_dialog.h"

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

// One row of a validation table: what to type, and which warning box should follow, if any.
struct Attempt {
    QString password;
    // Left as nullopt in unlock mode, where confirm_edit is null and must not be touched.
    std::optional<QString> confirmation;  // set-up mode only
    QString box_title;                    // empty: accepted without a box
    QString box_text;
};

// Types the fields, presses OK like a person and answers the box, if any, with OK.
// Returns the boxes seen.
std::vector<lorvan::testing::SeenModal> press_ok(PasswordDialog& dialog, const Attempt& attempt) {
    // The text is set directly with setText, not typed key by key, so no per-key handling takes
    // part.
    dialog.password_edit->setText(attempt.password);
    if (attempt.confirmation) dialog.confirm_edit->setText(*attempt.confirmation);
    // The answerer is set up before the click because the click runs the checks, and any warning
    // box opens modally inside that click.
    ModalAnswerer answerer;
    if (!attempt.box_title.isEmpty()) answerer.press(QMessageBox::Ok);
    // A real button click rather than a call to accept(), so the dialog's own OK handling decides
    // the outcome.
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    // Read after click() has returned, which is after any box was answered and closed.
    return answerer.seen();
}

// A new dialog for each attempt, so neither result() nor the fields carry anything over from the
// row before.
void expect_attempt(bool setup_mode, const Attempt& attempt) {
    PasswordDialog dialog(setup_mode);
    dialog.show();
    const auto seen = press_ok(dialog, attempt);
    // The password doubles as a tag in failure messages, so a failing row can be told apart.
    const std::string name = attempt.password.toStdString();
    if (attempt.box_title.isEmpty()) {
        EXPECT_TRUE(seen.empty()) << name;
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << name;
        EXPECT_EQ(dialog.password(), attempt.password) << name;
        return;
    }
    // ASSERT rather than EXPECT, so the checks below never read seen[0] when no box appeared.
    ASSERT_EQ(seen.size(), 1u) << name;
    EXPECT_EQ(seen[0].title, attempt.box_title) << name;
    EXPECT_EQ(seen[0].text, attempt.box_text) << name;
    EXPECT_EQ(seen[0].icon, QMessageBox::Warning) << name;
    // A refused attempt leaves the dialog shown and not accepted, ready for the user to correct
    // the input.
    EXPECT_TRUE(dialog.isVisible()) << name;
    EXPECT_NE(dialog.result(), QDialog::Accepted) << name;
    // Nothing the user typed is touched.
    EXPECT_EQ(dialog.password_edit->text(), attempt.password) << name;
    // The confirmation field is only checked when the row set one.
    if (attempt.confirmation) {
        EXPECT_EQ(dialog.confirm_edit->text(), *attempt.confirmation) << name;
    }
}

// Shared by several rows in the set-up table below.
const QString TOO_SHORT = "The password must contain at least 8 characters.";
const QString NO_MATCH = "The password confirmation does not match.";

}  // namespace

// In unlock mode there is no confirmation field, so the form has a single row and the password
// field takes the focus once the window is active.
TEST(PasswordDialog, UnlockModeLayout) {
    PasswordDialog dialog(false);
    EXPECT_EQ(dialog.windowTitle(), "Unlock Encryption");
    EXPECT_EQ(dialog.minimumWidth(), 420);
    EXPECT_FALSE(dialog.setup_mode);
    EXPECT_EQ(dialog.confirm_edit, nullptr);
    EXPECT_EQ(dialog.password_edit->echoMode(), QLineEdit::Password);
    auto* form = dialog.findChild<QFormLayout*>();
    ASSERT_EQ(form->rowCount(), 1);
    EXPECT_EQ(qobject_cast<QLabel*>(form->labelForField(dialog.password_edit))->text(), "Password:");
    EXPECT_EQ(dialog.findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)->text(),
              "Enter your password to unlock encrypted entries.");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(QApplication::focusWidget(), dialog.password_edit);
}

// In set-up mode the form has two rows, and one checkbox switches the echo mode of both fields
// together without clearing what was typed.
TEST(PasswordDialog, SetupModeLayoutAndShowPassword) {
    PasswordDialog dialog(true);
    EXPECT_EQ(dialog.windowTitle(), "Set Encryption Password");
    ASSERT_NE(dialog.confirm_edit, nullptr);
    auto* form = dialog.findChild<QFormLayout*>();
    ASSERT_EQ(form->rowCount(), 2);
    EXPECT_EQ(qobject_cast<QLabel*>(form->labelForField(dialog.password_edit))->text(), "New password:");
    EXPECT_EQ(qobject_cast<QLabel*>(form->labelForField(dialog.confirm_edit))->text(), "Confirm password:");
    EXPECT_EQ(dialog.findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)->text(),
              "Set the password used to encrypt future entries. Encrypted data cannot be recovered if "
              "this password is lost.");

    auto* show = dialog.findChild<QCheckBox*>();
    EXPECT_EQ(show->text(), "Show password");
    EXPECT_FALSE(show->isChecked());
    dialog.password_edit->setText("secret");
    show->setChecked(true);
    EXPECT_EQ(dialog.password_edit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog.confirm_edit->echoMode(), QLineEdit::Normal);
    show->setChecked(false);
    EXPECT_EQ(dialog.password_edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.confirm_edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.password_edit->text(), "secret");
}

// The third constructor argument overrides the window title and the message label for callers such
// as a backup prompt.
TEST(PasswordDialog, CallerTexts) {
    PasswordDialog backup(false, nullptr, {.title = "Backup Password", .message = "Password of the backup?"});
    EXPECT_EQ(backup.windowTitle(), "Backup Password");
    EXPECT_EQ(backup.findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)->text(),
              "Password of the backup?");
    // An empty title falls back to the mode's own; an empty message is an empty label.
    PasswordDialog blank(true, nullptr, {.title = "", .message = ""});
    EXPECT_EQ(blank.windowTitle(), "Set Encryption Password");
    EXPECT_EQ(blank.findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)->text(), "");
}

// Unlock mode refuses only an empty field. A password made only of spaces is accepted, and leading
// and trailing spaces stay in password(), so no trimming takes place.
TEST(PasswordDialog, UnlockModeRefusesOnlyAnEmptyField) {
    const Attempt attempts[] = {
        {"", std::nullopt, "Password Required", "Enter a password."},
        {"x", std::nullopt, "", ""},
        {"   ", std::nullopt, "", ""},
        {"  pass word ", std::nullopt, "", ""},
    };
    for (const auto& attempt : attempts) expect_attempt(false, attempt);
}

// The checks run in this order: empty, then length, then match. "1234567" against "different"
// reports the length and not the mismatch. Four emoji are eight UTF-16 units but are still refused
// as too short, so the length is counted in characters (4 < 8), while eight emoji (8 characters)
// pass. The match is exact: a trailing space or a change of case counts as a mismatch.
TEST(PasswordDialog, SetupModeChecksInOrder) {
    const QString four_emoji =
        QString::fromUtf8("\xF0\x9F\x94\x91\xF0\x9F\x94\x92\xF0\x9F\x94\x93\xF0\x9F\x94\x94");
    // Guards the premise of the length rows below: a count of UTF-16 units would let this string
    // pass.
    ASSERT_EQ(four_emoji.size(), 8);  // eight UTF-16 units, four characters
    const Attempt attempts[] = {
        {"", QString(""), "Password Required", "Enter a password."},
        {"1234567", QString("1234567"), "Password Too Short", TOO_SHORT},
        {"1234567", QString("different"), "Password Too Short", TOO_SHORT},
        {four_emoji, four_emoji, "Password Too Short", TOO_SHORT},
        {"12345678", QString(""), "Passwords Do Not Match", NO_MATCH},
        {"12345678", QString("12345678 "), "Passwords Do Not Match", NO_MATCH},
        {"Password", QString("password"), "Passwords Do Not Match", NO_MATCH},
        {"12345678", QString("12345678"), "", ""},
        {four_emoji + four_emoji, four_emoji + four_emoji, "", ""},
        {" spaced pass ", QString(" spaced pass "), "", ""},
    };
    for (const auto& attempt : attempts) expect_attempt(true, attempt);
}

// Each press of OK gives exactly one new box; boxes from earlier presses are not counted again,
// and the dialog stays open after each one.
TEST(PasswordDialog, OneBoxPerPressAndTheDialogStaysOpen) {
    PasswordDialog dialog(true);
    dialog.show();
    for (int press = 0; press < 2; ++press) {
        const auto seen = press_ok(dialog, {"", QString(""), "Password Required", ""});
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, "Password Required");
        EXPECT_TRUE(dialog.isVisible());
    }
}

// Cancel, Escape in the password field, and close() all reject the dialog. None of them runs the
// checks, so the short password "abc" raises no box.
TEST(PasswordDialog, CancelAndEscapeRejectWithoutABox) {
    for (int way = 0; way < 3; ++way) {
        PasswordDialog dialog(true);
        dialog.password_edit->setText("abc");
        ModalAnswerer answerer;
        // The zero-delay timer fires only once exec() has started its event loop, so the action
        // reaches a running modal dialog.
        QTimer::singleShot(0, &dialog, [&] {
            if (way == 0) dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
            if (way == 1) QTest::keyClick(dialog.password_edit, Qt::Key_Escape);
            if (way == 2) dialog.close();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected) << way;
        EXPECT_TRUE(answerer.seen().empty()) << way;
    }
}

// Return in the confirmation field triggers the default OK button. Matching eight-plus-character
// entries are accepted with no box, and password() returns the text.
TEST(PasswordDialog, ExecAcceptsThroughOk) {
    PasswordDialog dialog(true);
    ModalAnswerer answerer;
    QTimer::singleShot(0, &dialog, [&] {
        dialog.password_edit->setText("correct horse");
        dialog.confirm_edit->setText("correct horse");
        QTest::keyClick(dialog.confirm_edit, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.password(), "correct horse");
    EXPECT_TRUE(answerer.seen().empty());
}
