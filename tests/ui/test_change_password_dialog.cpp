/*
 * Tests the change-password dialog through its public edits and buttons: its layout and
 * show-passwords toggle, the order in which pressing OK reports problems, and that cancelling
 * shows no box. ModalAnswerer stands in for the user at every modal box, recording what was shown
 * and pressing the answer queued for it. So a check that wrongly shows or skips a box shows up in
 * its record. Each case builds a fresh dialog, so no texts carry over between cases.
 */
#include "ui/change_password_dialog.h"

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

// One press of OK: the three texts typed into the dialog and the warning expected in return.
struct Attempt {
    QString current;
    QString new_password;
    QString confirmation;
    // Empty box_title means the dialog must accept with no box at all.
    QString box_title;  // empty: accepted without a box
    QString box_text;
};

// Messages shared by several cases below, so each case states only its title.
const QString SHORT = "The new password must contain at least 8 characters.";
const QString NO_MATCH = "The new password confirmation does not match.";
const QString SAME = "The new password must be different from the current one.";

}  // namespace

TEST(ChangePasswordDialog, Layout) {
    ChangePasswordDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Change Encryption Password");
    EXPECT_EQ(dialog.minimumWidth(), 440);
    EXPECT_EQ(dialog.findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)->text(),
              "Enter the current password and choose a new password. All encrypted entries will be "
              "re-encrypted.");
    auto* form = dialog.findChild<QFormLayout*>();
    ASSERT_EQ(form->rowCount(), 3);
    const std::pair<QLineEdit*, const char*> rows[] = {{dialog.current_password_edit, "Current password:"},
                                                       {dialog.new_password_edit, "New password:"},
                                                       {dialog.confirm_password_edit, "Confirm password:"}};
    for (const auto& [edit, label] : rows) {
        EXPECT_EQ(qobject_cast<QLabel*>(form->labelForField(edit))->text(), label);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << label;
    }

    // The dialog has a single check box; toggling it switches all three edits to plain text and
    // back to hidden text.
    auto* show = dialog.findChild<QCheckBox*>();
    EXPECT_EQ(show->text(), "Show passwords");
    show->setChecked(true);
    for (const auto& [edit, label] : rows) EXPECT_EQ(edit->echoMode(), QLineEdit::Normal) << label;
    show->setChecked(false);
    for (const auto& [edit, label] : rows) EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << label;

    dialog.show();
    // Focus only settles once the window is active; at that point the current-password edit must
    // hold it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(QApplication::focusWidget(), dialog.current_password_edit);
}

TEST(ChangePasswordDialog, ChecksInOrder) {
    // Built from UTF-8 bytes; the case below expects it to be refused as too short.
    const QString four_emoji =
        QString::fromUtf8("\xF0\x9F\x94\x91\xF0\x9F\x94\x92\xF0\x9F\x94\x93\xF0\x9F\x94\x94");
    // A text with an embedded zero character; the dialog accepts it and leaves refusing it to the
    // security service.
    const QString with_nul = QString("abcd") + QChar(0) + QString("efgh");
    // Cases follow the check order. A missing current password is reported even when the new one
    // is empty too, length comes before matching, and matching before sameness. "OLDPASSWORD"
    // passes because sameness is case-sensitive. A lone space passes as a current password because
    // it is not trimmed. A trailing space makes a confirmation a mismatch.
    const Attempt attempts[] = {
        {"", "", "", "Current Password Required", "Enter the current password."},
        {"", "newpassword", "newpassword", "Current Password Required", "Enter the current password."},
        {"old", "", "", "Password Too Short", SHORT},
        {"old", "1234567", "1234567", "Password Too Short", SHORT},
        {"old", four_emoji, four_emoji, "Password Too Short", SHORT},
        {"oldpassword", "oldpassword", "oldpassword!", "Passwords Do Not Match", NO_MATCH},
        {"old", "newpassword", "newpassword ", "Passwords Do Not Match", NO_MATCH},
        {"oldpassword", "oldpassword", "oldpassword", "Choose a New Password", SAME},
        {"old", "12345678", "12345678", "", ""},
        {"oldpassword", "OLDPASSWORD", "OLDPASSWORD", "", ""},
        {" ", "newpassword", "newpassword", "", ""},
        {"old", with_nul, with_nul, "", ""},  // the security service refuses NUL, not the dialog
    };
    for (const auto& attempt : attempts) {
        ChangePasswordDialog dialog;
        dialog.show();
        dialog.current_password_edit->setText(attempt.current);
        dialog.new_password_edit->setText(attempt.new_password);
        dialog.confirm_password_edit->setText(attempt.confirmation);
        ModalAnswerer answerer;
        // A press is queued only when a box is expected, so for accepted cases seen() must stay
        // empty.
        if (!attempt.box_title.isEmpty()) answerer.press(QMessageBox::Ok);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();

        // Label for failure messages, built from the two texts that tell the cases apart.
        const std::string name = (attempt.current + "|" + attempt.new_password).toStdString();
        const auto& seen = answerer.seen();
        if (attempt.box_title.isEmpty()) {
            EXPECT_TRUE(seen.empty()) << name;
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << name;
            EXPECT_EQ(dialog.current_password(), attempt.current) << name;
            EXPECT_EQ(dialog.new_password(), attempt.new_password) << name;
            continue;
        }
        // A refused attempt shows exactly one warning, leaves the dialog open and keeps all three
        // texts as they were typed.
        ASSERT_EQ(seen.size(), 1u) << name;
        EXPECT_EQ(seen[0].title, attempt.box_title) << name;
        EXPECT_EQ(seen[0].text, attempt.box_text) << name;
        EXPECT_EQ(seen[0].icon, QMessageBox::Warning) << name;
        EXPECT_TRUE(dialog.isVisible()) << name;
        EXPECT_EQ(dialog.current_password_edit->text(), attempt.current) << name;
        EXPECT_EQ(dialog.new_password_edit->text(), attempt.new_password) << name;
        EXPECT_EQ(dialog.confirm_password_edit->text(), attempt.confirmation) << name;
    }
}

TEST(ChangePasswordDialog, CancelAndEscapeRejectWithoutABox) {
    // Way 0 clicks Cancel and way 1 presses Escape in the first edit.
    for (int way = 0; way < 2; ++way) {
        ChangePasswordDialog dialog;
        dialog.current_password_edit->setText("x");
        ModalAnswerer answerer;
        // A zero-delay single shot runs only once exec() has started its event loop, so the click
        // or the key reaches a running modal dialog.
        QTimer::singleShot(0, &dialog, [&] {
            if (way == 0) dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
            if (way == 1) QTest::keyClick(dialog.current_password_edit, Qt::Key_Escape);
        });
        // Both ways reject without any box, even though a current password was typed.
        EXPECT_EQ(dialog.exec(), QDialog::Rejected) << way;
        EXPECT_TRUE(answerer.seen().empty()) << way;
    }
}
