#pragma once
// The application object. Every user action catches its own failures; this
// is the last resort for anything that still escapes an event handler, so
// that no exception ever unwinds through Qt's event loop.

#include <QApplication>

namespace lorvan {

class LorvanApplication : public QApplication {
    Q_OBJECT
public:
    LorvanApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the unexpected error in a critical box (or on standard error when
    // no box can be shown) and lets the application go on.
    static void report_unexpected_error(const QString& details);
};

}  // namespace lorvan
