/*
 * Makes a push button into one of the coloured action buttons. It sets a minimum width and
 * installs one style sheet built from the four colours the caller passes.
 */
#include "action_button.h"

#include <QPushButton>

namespace lorvan {

void style_action_button(QPushButton* button, const QString& background, const QString& hover,
                         const QString& pressed, const QString& foreground) {
    button->setMinimumWidth(90);
    // The placeholders are filled by one multi-argument arg() call in the order background, hover,
    // pressed, foreground, so %4 is the text colour. This sheet replaces any earlier one on the
    // button, so a caller that wants extra rules must append them after this call, as the grid's
    // clear button does.
    button->setStyleSheet(QStringLiteral("QPushButton {"
                                         " background-color: %1;"
                                         " color: %4;"
                                         " border: 1px solid %1;"
                                         " border-radius: 5px;"
                                         " font-weight: bold;"
                                         " padding: 7px 14px;"
                                         " }"
                                         "QPushButton:hover { background-color: %2; border-color: %2; }"
                                         "QPushButton:pressed { background-color: %3; border-color: %3; }"
                                         "QPushButton:disabled {"
                                         " background-color: palette(mid);"
                                         " color: palette(disabled, text);"
                                         " border-color: palette(mid);"
                                         " }")
                              .arg(background, hover, pressed, foreground));
}

}  // namespace lorvan
