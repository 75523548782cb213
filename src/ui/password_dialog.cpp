/*
 * Asks for a password, entered twice in setup mode. The constructor builds the message, fields,
 * show-password box and buttons, with the given texts overriding the default title and message. OK
 * runs _validate_and_accept, which keeps the dialog open with a warning until the entry is
 * non-empty and, in setup mode, long enough and equal to the confirmation. Callers read password()
 * once the dialog has been accepted.
 */
#include "ui/password_dialog.h"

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

PasswordDialog::PasswordDialog(bool setup_mode_, QWidget* parent, const PasswordDialogTexts& texts)
    : QDialog(parent), setup_mode(setup_mode_) {
    // A title that is set but empty falls back to the default for the mode.
    if (texts.title && !texts.title->isEmpty()) {
        setWindowTitle(*texts.title);
    } else {
        setWindowTitle(setup_mode ? QStringLiteral("Set Encryption Password")
                                  : QStringLiteral("Unlock Encryption"));
    }
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);

    QString message;
    // Unlike the title, a message given as an empty string is used as it is, leaving the label
    // blank.
    if (texts.message) {
        message = *texts.message;
    } else if (setup_mode) {
        message = QStringLiteral(
            "Set the password used to encrypt future entries. Encrypted data cannot be "
            "recovered if this password is lost.");
    } else {
        message = QStringLiteral("Enter your password to unlock encrypted entries.");
    }
    auto* message_label = new QLabel(message);
    message_label->setWordWrap(true);
    layout->addWidget(message_label);

    auto* form = new QFormLayout();
    password_edit = new QLineEdit();
    password_edit->setEchoMode(QLineEdit::Password);
    form->addRow(setup_mode ? QStringLiteral("New password:") : QStringLiteral("Password:"), password_edit);
    // Stays null outside setup mode; both _set_password_visible and _validate_and_accept test for
    // that.
    confirm_edit = nullptr;
    if (setup_mode) {
        confirm_edit = new QLineEdit();
        confirm_edit->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("Confirm password:"), confirm_edit);
    }
    layout->addLayout(form);

    auto* show_password = new QCheckBox(QStringLiteral("Show password"));
    show_password->setChecked(false);
    connect(show_password, &QCheckBox::toggled, this, &PasswordDialog::_set_password_visible);
    layout->addWidget(show_password);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // OK goes to the validator rather than straight to accept, so the dialog closes only once
    // every check passes.
    connect(buttons, &QDialogButtonBox::accepted, this, &PasswordDialog::_validate_and_accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    password_edit->setFocus();
}

QString PasswordDialog::password() const { return password_edit->text(); }

void PasswordDialog::_set_password_visible(bool visible) {
    const auto mode = visible ? QLineEdit::Normal : QLineEdit::Password;
    password_edit->setEchoMode(mode);
    if (confirm_edit != nullptr) {
        confirm_edit->setEchoMode(mode);
    }
}

void PasswordDialog::_validate_and_accept() {
    // The empty check applies in both modes, before any setup-only rule.
    if (password().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Password Required"), QStringLiteral("Enter a password."));
        return;
    }
    if (setup_mode) {
        // Counted in code points, as the security service counts: an emoji is one character.
        if (text_rules::code_point_length(password()) < MIN_PASSWORD_LENGTH) {
            QMessageBox::warning(
                this, QStringLiteral("Password Too Short"),
                QStringLiteral("The password must contain at least %1 characters.").arg(MIN_PASSWORD_LENGTH));
            return;
        }
        // The comparison is exact, so a difference in case or a trailing space counts as a
        // mismatch.
        if (confirm_edit == nullptr || confirm_edit->text() != password()) {
            QMessageBox::warning(this, QStringLiteral("Passwords Do Not Match"),
                                 QStringLiteral("The password confirmation does not match."));
            return;
        }
    }
    accept();
}

}  // namespace lorvan
