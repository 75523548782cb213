/*
 * Builds a form with three masked password fields, one checkbox that unmasks all three at once,
 * and OK/Cancel buttons. OK runs a series of local checks and closes the dialog only when all of
 * them pass. The caller then reads the typed values through the two accessors. Cancel closes the
 * dialog without any check.
 */
#include "ui/change_password_dialog.h"

#include "security_service.h"
#include "text_rules.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace lorvan {

ChangePasswordDialog::ChangePasswordDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Change Encryption Password"));
    setMinimumWidth(440);

    auto* layout = new QVBoxLayout(this);
    auto* message_label =
        new QLabel(QStringLiteral("Enter the current password and choose a new password. All encrypted "
                                  "entries will be re-encrypted."));
    message_label->setWordWrap(true);
    layout->addWidget(message_label);

    auto* form = new QFormLayout();
    current_password_edit = _password_edit();
    new_password_edit = _password_edit();
    confirm_password_edit = _password_edit();
    form->addRow(QStringLiteral("Current password:"), current_password_edit);
    form->addRow(QStringLiteral("New password:"), new_password_edit);
    form->addRow(QStringLiteral("Confirm password:"), confirm_password_edit);
    layout->addLayout(form);

    auto* show_passwords = new QCheckBox(QStringLiteral("Show passwords"));
    show_passwords->setChecked(false);
    // One toggle drives all three fields, so they are always masked or shown together, never
    // mixed.
    connect(show_passwords, &QCheckBox::toggled, this, &ChangePasswordDialog::_set_passwords_visible);
    layout->addWidget(show_passwords);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // OK is routed through validation rather than straight to accept(). A failing check therefore
    // leaves the dialog open with everything still typed in.
    connect(buttons, &QDialogButtonBox::accepted, this, &ChangePasswordDialog::_validate_and_accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Typing starts in the current-password field, the first field the checks look at.
    current_password_edit->setFocus();
}

// The edit is created without a parent. It is reparented to the dialog once the form row holding
// it is in the dialog's layout.
QLineEdit* ChangePasswordDialog::_password_edit() {
    auto* edit = new QLineEdit();
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QString ChangePasswordDialog::current_password() const { return current_password_edit->text(); }

QString ChangePasswordDialog::new_password() const { return new_password_edit->text(); }

void ChangePasswordDialog::_set_passwords_visible(bool visible) {
    const auto mode = visible ? QLineEdit::Normal : QLineEdit::Password;
    current_password_edit->setEchoMode(mode);
    new_password_edit->setEchoMode(mode);
    confirm_password_edit->setEchoMode(mode);
}

// The checks run in this order and stop at the first failure: empty current password, new password
// too short, confirmation mismatch, new equal to current. A new password that is both too short
// and mismatched is reported as too short. No text is stripped, so a trailing space in the
// confirmation alone is a mismatch.
void ChangePasswordDialog::_validate_and_accept() {
    if (current_password().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Current Password Required"),
                             QStringLiteral("Enter the current password."));
        return;
    }
    // Counted in code points, as the security service counts.
    if (text_rules::code_point_length(new_password()) < MIN_PASSWORD_LENGTH) {
        QMessageBox::warning(
            this, QStringLiteral("Password Too Short"),
            QStringLiteral("The new password must contain at least %1 characters.").arg(MIN_PASSWORD_LENGTH));
        return;
    }
    if (confirm_password_edit->text() != new_password()) {
        QMessageBox::warning(this, QStringLiteral("Passwords Do Not Match"),
                             QStringLiteral("The new password confirmation does not match."));
        return;
    }
    // This is an exact string comparison, so a new password that differs only in letter case
    // counts as different.
    if (current_password() == new_password()) {
        QMessageBox::warning(this, QStringLiteral("Choose a New Password"),
                             QStringLiteral("The new password must be different from the current one."));
        return;
    }
    accept();
}

}  // namespace lorvan
