#pragma once
// The coloured action buttons of the data tabs' entry forms.

#include <QString>

class QPushButton;

namespace lorvan {

// At least 90 pixels wide, bold text in `foreground` on `background`, the
// border always in the colour of the fill (`hover` and `pressed` for those
// states), and the palette's mid colour with disabled text when disabled.
void style_action_button(QPushButton* button, const QString& background, const QString& hover,
                         const QString& pressed, const QString& foreground);

}  // namespace lorvan
