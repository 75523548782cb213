#pragma once
// What widget tests look at besides a widget's own properties: readable
// colours in failure messages and the paints a widget receives.

#include "qt_printers.h"

#include <QColor>
#include <QEvent>
#include <QObject>

#include <ostream>

inline void PrintTo(const QColor& color, std::ostream* os) {
    *os << color.name(QColor::HexArgb).toStdString();
}

namespace lorvan::testing {

// Counts the paints of the widgets it is installed on as an event filter.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace lorvan::testing
