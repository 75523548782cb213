// The last-resort handler: an exception escaping an event handler is shown in
// a critical box and the application goes on.
#include "modal_answerer.h"
#include "ui/lorvan_application.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using lorvan::LorvanApplication;
using lorvan::testing::ModalAnswerer;

namespace {
// Throws only for QEvent::User, so the exception leaves while the event loop is delivering a
// posted event. Every other event goes on to QObject.
class Thrower : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("handler failed");
        return QObject::event(e);
    }
};
}  // namespace

// The User event is posted, and a timer set for 50 ms flags that the loop kept running after the
// throw. QTRY waits up to 5000 ms for both. The box text is a fixed lead followed by the
// exception's what().
TEST(LorvanApplication, ExceptionFromHandlerIsReportedAndLoopGoesOn) {
    ModalAnswerer answers;
    answers.press(QMessageBox::Ok);
    Thrower thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    bool later_event_ran = false;
    QTimer::singleShot(50, [&] { later_event_ran = true; });
    QTRY_VERIFY_WITH_TIMEOUT(later_event_ran && !answers.seen().empty(), 5000);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Lorvan Error");
    EXPECT_EQ(answers.seen()[0].text, "An unexpected error occurred:\n\nhandler failed");
    EXPECT_EQ(answers.seen()[0].icon, QMessageBox::Critical);
}

// press(No) queues one answer, which the question box takes. The information box has nothing
// queued; the test expects it to be counted as unexpected and still closed, so the call returns.
TEST(ModalAnswerer, DismissesUnexpectedBoxesAndAnswersQueuedOnes) {
    ModalAnswerer answers;
    answers.press(QMessageBox::No);
    EXPECT_EQ(QMessageBox::question(nullptr, "Q", "Go on?", QMessageBox::Yes | QMessageBox::No), QMessageBox::No);
    // Nothing queued: the box is recorded as unexpected and dismissed.
    QMessageBox::information(nullptr, "Surprise", "text");
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.unexpected_count(), 1);
    EXPECT_EQ(answers.seen()[1].title, "Surprise");
}
