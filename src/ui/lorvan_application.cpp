/*
 * Reports an exception escaping any event handler instead of letting it unwind through Qt: notify
 * catches it and passes its message to report_unexpected_error, which prints it to standard error
 * and then shows it in a plain-text critical box.
 */
#include "lorvan_application.h"

#include "app_paths.h"

#include <QMessageBox>
#include <cstdio>
#include <exception>

namespace lorvan {

LorvanApplication::LorvanApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool LorvanApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        report_unexpected_error(QString::fromUtf8(error.what()));
    } catch (...) {
        report_unexpected_error(QStringLiteral("Unknown error."));
    }
    // A caught exception counts the event as not handled.
    return false;
}

void LorvanApplication::report_unexpected_error(const QString& details) {
    std::fprintf(stderr, "%s: unexpected error: %s\n", qPrintable(APP_NAME), details.toUtf8().constData());
    static bool showing = false;
    if (showing) return;  // never stack boxes if the box itself fails
    showing = true;
    try {
        QMessageBox box(QMessageBox::Critical, APP_NAME + QStringLiteral(" Error"),
                        QStringLiteral("An unexpected error occurred:\n\n") + details, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    } catch (...) {
    }
    // Cleared once the box closes, so a later error shows a box again.
    showing = false;
}

}  // namespace lorvan
