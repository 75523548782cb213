#include "ui/theme.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace lorvan {

bool is_light_theme(const QWidget& widget) {
    // HSL lightness 0..255; the upper half counts as light.
    return widget.palette().color(QPalette::Window).lightness() >= 128;
}

}  // namespace lorvan
