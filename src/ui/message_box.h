#pragma once
// Message boxes of the data tabs. They look and answer like QMessageBox's
// static functions (same icon, buttons, default and escape button), but show
// their text as plain text: the texts carry file paths and error messages,
// which QMessageBox would otherwise take for rich text when they look like it.

#include <QMessageBox>
#include <QString>

namespace lorvan {

QMessageBox::StandardButton show_message_box(
    QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton default_button = QMessageBox::NoButton);

namespace message_box {
// The four kinds, with the static functions' arguments.
inline QMessageBox::StandardButton information(
    QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
    return show_message_box(parent, QMessageBox::Information, title, text, buttons, default_button);
}
inline QMessageBox::StandardButton warning(
    QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
    return show_message_box(parent, QMessageBox::Warning, title, text, buttons, default_button);
}
inline QMessageBox::StandardButton critical(
    QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
    return show_message_box(parent, QMessageBox::Critical, title, text, buttons, default_button);
}
inline QMessageBox::StandardButton question(
    QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
    QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
    return show_message_box(parent, QMessageBox::Question, title, text, buttons, default_button);
}
}  // namespace message_box

}  // namespace lorvan
