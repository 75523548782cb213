#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;

namespace lorvan {

// Texts a caller may put in place of the mode's own; an empty title counts as none.
struct PasswordDialogTexts {
    std::optional<QString> title;
    std::optional<QString> message;
};

// Asks for a password. In set-up mode the user chooses a first password and confirms
// it; otherwise (unlock, or a backup's password) only an empty field is refused.
// Whether the password is right is for the caller to find out after exec().
class PasswordDialog : public QDialog {
    Q_OBJECT

public:
    explicit PasswordDialog(bool setup_mode, QWidget* parent = nullptr,
                            const PasswordDialogTexts& texts = {});

    // Exactly as typed: nothing is trimmed.
    QString password() const;

    const bool setup_mode;
    QLineEdit* password_edit = nullptr;
    QLineEdit* confirm_edit = nullptr;  // null outside set-up mode

private slots:
    void _set_password_visible(bool visible);
    void _validate_and_accept();
};

}  // namespace lorvan
