/*
 * Shows a modal message box with its text as plain text and returns the standard button the user
 * chose.
 */
#include "message_box.h"

namespace lorvan {

QMessageBox::StandardButton show_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    // A result of -1 is reported as Cancel; otherwise the clicked button is turned back into its
    // standard value.
    if (box.exec() == -1) return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

}  // namespace lorvan
