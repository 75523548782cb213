/*
 * Tests is_light_theme, which counts a widget's palette as light when its Window colour has a
 * lightness of 128 or more, including a parentless frame that takes its palette from the
 * application.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QFrame>
#include <QPalette>
#include <QWidget>
#include <gtest/gtest.h>

using namespace lorvan;

TEST(Theme, LightWhenTheWindowColourIsInTheUpperHalfOfLightness) {
    struct Case {
        QColor window;
        bool light;
    };
    // 128 and 127 grey sit on either side of the threshold.
    const Case cases[] = {
        {QColor(255, 255, 255), true},  {QColor(0, 0, 0), false},    {QColor(128, 128, 128), true},
        {QColor(127, 127, 127), false}, {QColor(53, 53, 53), false}, {QColor(239, 239, 239), true},
    };
    for (const auto& c : cases) {
        QWidget widget;
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, c.window);
        widget.setPalette(palette);
        EXPECT_EQ(is_light_theme(widget), c.light) << c.window.name().toStdString();
    }
}

// The application palette is changed for each case and restored afterwards, so other tests are
// unaffected.
TEST(Theme, AFrameWithoutParentReadsTheApplicationPalette) {
    const QPalette original = QApplication::palette();
    for (const QColor& window : {QColor(30, 30, 30), QColor(240, 240, 240)}) {
        QPalette palette = original;
        palette.setColor(QPalette::Window, window);
        QApplication::setPalette(palette);
        QFrame frame;
        EXPECT_EQ(is_light_theme(frame), window.lightness() >= 128) << window.name().toStdString();
    }
    QApplication::setPalette(original);
}
