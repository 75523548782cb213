/*
 * Drives modal boxes in widget tests. A 10 ms timer polls for the active modal widget and records
 * a SeenModal for each new one. It then either hands the modal the oldest queued answer or
 * dismisses it when the queue is empty. Answers are queued in call order through then and its
 * shorthands, which return the answerer for chaining. Each answer runs on a zero-delay single shot
 * after the poll returns, and titles and unexpected_count read the record afterwards.
 */
#include "modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace lorvan::testing {

namespace {

// Only message boxes yield text, icon and button details; any other modal records just its class
// name and title.
SeenModal describe(QWidget* modal) {
    SeenModal seen;
    seen.class_name = QString::fromLatin1(modal->metaObject()->className());
    seen.title = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.text = box->text();
        seen.informative_text = box->informativeText();
        seen.icon = box->icon();
        if (auto* buttons = box->findChild<QDialogButtonBox*>()) {
            for (QAbstractButton* b : buttons->buttons()) seen.buttons.push_back(b->text());
        }
        if (box->defaultButton()) seen.default_button = box->defaultButton()->text();
        if (box->escapeButton()) seen.escape_button = box->escapeButton()->text();
    }
    return seen;
}

}  // namespace

void dismiss(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        QAbstractButton* button = box->escapeButton();
        // Falls back from the escape button to the default button to the first listed button, so a
        // box with no designated buttons still closes through a click.
        if (!button) button = box->defaultButton();
        if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
        if (button) {
            button->click();
            return;
        }
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
        return;
    }
    modal->close();
}

ModalAnswerer::ModalAnswerer(QObject* parent) : QObject(parent) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start();
}

ModalAnswerer::~ModalAnswerer() { timer_.stop(); }

ModalAnswerer& ModalAnswerer::then(Action action) {
    queue_.push_back(std::move(action));
    return *this;
}

ModalAnswerer& ModalAnswerer::press(QMessageBox::StandardButton which) {
    return then([which](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A box lacking the requested button is dismissed rather than left open, so the test goes
        // on instead of waiting.
        if (box && box->button(which)) {
            box->button(which)->click();
        } else {
            dismiss(modal);
        }
    });
}

ModalAnswerer& ModalAnswerer::press_text(const QString& text) {
    return then([text](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == text) {
                    b->click();
                    return;
                }
            }
        }
        dismiss(modal);
    });
}

ModalAnswerer& ModalAnswerer::accept() {
    return then([](QWidget* modal) {
        // A modal that is not a QDialog is left as it is by this answer.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->accept();
    });
}

ModalAnswerer& ModalAnswerer::reject() {
    return then([](QWidget* modal) { dismiss(modal); });
}

std::vector<QString> ModalAnswerer::titles() const {
    std::vector<QString> result;
    for (const auto& s : seen_) result.push_back(s.title);
    return result;
}

int ModalAnswerer::unexpected_count() const {
    int count = 0;
    for (const auto& s : seen_) count += s.expected ? 0 : 1;
    return count;
}

void ModalAnswerer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // handling_ holds the last modal taken up, so a modal still showing on a later tick is not
    // recorded or answered twice; as a QPointer it clears once that widget is destroyed.
    if (!modal || !modal->isVisible() || modal == handling_) return;
    handling_ = modal;
    SeenModal seen = describe(modal);
    // A modal counts as expected exactly when an answer was waiting for it.
    seen.expected = !queue_.empty();
    seen_.push_back(seen);
    if (queue_.empty()) {
        dismiss(modal);
        return;
    }
    Action action = std::move(queue_.front());
    queue_.pop_front();
    // The answer runs after this poll returns: Qt never re-enters a timer's
    // own slot, so a box opened by the answer itself (a refusal, a question
    // before replacing a file) would otherwise never be seen.
    QPointer<QWidget> target(modal);
    QTimer::singleShot(0, this, [target, action = std::move(action)] {
        if (target) action(target);
    });
}

}  // namespace lorvan::testing
