#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

namespace lorvan {

// Asks for the current password and a new one typed twice. The security service
// applies its own rules again and alone decides whether the current password is right.
class ChangePasswordDialog : public QDialog {
    Q_OBJECT

public:
    explicit ChangePasswordDialog(QWidget* parent = nullptr);

    // Both exactly as typed: nothing is trimmed.
    QString current_password() const;
    QString new_password() const;

    static QLineEdit* _password_edit();

    QLineEdit* current_password_edit = nullptr;
    QLineEdit* new_password_edit = nullptr;
    QLineEdit* confirm_password_edit = nullptr;

private slots:
    void _set_passwords_visible(bool visible);
    void _validate_and_accept();
};

}  // namespace lorvan
