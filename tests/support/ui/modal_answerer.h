#pragma once
// Answers modal boxes and dialogs the way a person would: a timer watches for
// the active modal widget, records what it shows and runs the next queued
// answer on it. A modal that nobody expected is recorded and dismissed, so a
// test fails instead of hanging.

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QPointer>

#include <deque>
#include <functional>
#include <vector>

namespace lorvan::testing {

struct SeenModal {
    QString class_name;
    QString title;
    QString text;
    QString informative_text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<QString> buttons;   // button texts of a message box, in layout order
    QString default_button;         // text of the default button of a message box
    QString escape_button;          // text of the escape button of a message box
    bool expected = true;
};

class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void(QWidget*)>;

    explicit ModalAnswerer(QObject* parent = nullptr);
    ~ModalAnswerer() override;

    // The next modal gets `action`.
    ModalAnswerer& then(Action action);
    // The next modal is a message box: press its button `button`.
    ModalAnswerer& press(QMessageBox::StandardButton button);
    // The next modal is a message box: press the button with this text.
    ModalAnswerer& press_text(const QString& text);
    // The next modal is a dialog: accept / reject it.
    ModalAnswerer& accept();
    ModalAnswerer& reject();

    const std::vector<SeenModal>& seen() const { return seen_; }
    // Titles of all modals seen so far.
    std::vector<QString> titles() const;
    bool all_answered() const { return queue_.empty(); }
    int unexpected_count() const;

private:
    void poll();

    QTimer timer_;
    std::deque<Action> queue_;
    std::vector<SeenModal> seen_;
    QPointer<QWidget> handling_;
};

// Dismisses a modal widget: a message box through its escape (or default)
// button, any other dialog by rejecting it.
void dismiss(QWidget* modal);

}  // namespace lorvan::testing
