#pragma once

class QWidget;

namespace lorvan {

// True when the palette the widget inherits has a light window colour. Callers test
// a freshly built frame (no parent yet), which reads the application's palette.
bool is_light_theme(const QWidget& widget);

}  // namespace lorvan
