/*
 * Checks the small status lamp widget: its grey start and fixed 12-pixel width, a centred disc
 * painted in its colour, and color() handing out a copy. It also checks that each set_color
 * schedules a repaint, even for the colour already shown, and that a colour name Qt cannot parse
 * paints no disc. Repaints are counted by a PaintCounter installed as an event filter on the lamp.
 */
#include "ui/health_indicator.h"

#include "widget_probes.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace lorvan;

using lorvan::testing::PaintCounter;

TEST(HealthIndicator, StartsGreyWithFixedWidth) {
    HealthIndicator lamp;
    EXPECT_EQ(lamp.color(), QColor("#6C757D"));
    EXPECT_EQ(lamp.sizeHint(), QSize(12, 16));
    EXPECT_EQ(lamp.minimumWidth(), 12);
    EXPECT_EQ(lamp.maximumWidth(), 12);
    EXPECT_EQ(lamp.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_TRUE(lamp.objectName().isEmpty());
    EXPECT_TRUE(lamp.toolTip().isEmpty());
}

// The pixel at (6, cy) is the middle of the 12-wide strip. The last case uses an odd height of 23,
// so cy is 11 and the disc must still cover that row.
TEST(HealthIndicator, PaintsACentredDiscOfItsColour) {
    HealthIndicator lamp;
    struct Case {
        const char* color;
        int height;
    };
    const Case cases[] = {{"#6C757D", 16}, {"#00C853", 16}, {"#DC3545", 23}};
    for (const Case& c : cases) {
        lamp.set_color(c.color);
        lamp.resize(12, c.height);
        const QImage image = lamp.grab().toImage();
        const int cy = c.height / 2;
        EXPECT_EQ(image.pixelColor(6, cy), QColor(c.color)) << c.color;
        // Diameter 8: two pixels in from the centre is still the disc, the strip's
        // edges and corners are not.
        EXPECT_EQ(image.pixelColor(4, cy), QColor(c.color)) << c.color;
        EXPECT_NE(image.pixelColor(0, cy), QColor(c.color)) << c.color;
        EXPECT_NE(image.pixelColor(6, 0), QColor(c.color)) << c.color;
    }
}

TEST(HealthIndicator, ColourIsACopyAndEverySetRepaints) {
    HealthIndicator lamp;
    lamp.set_color("#00C853");
    QColor copy = lamp.color();
    copy.setRed(255);
    EXPECT_EQ(lamp.color(), QColor("#00C853"));

    PaintCounter counter;
    lamp.installEventFilter(&counter);
    lamp.resize(12, 16);
    lamp.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lamp));
    QApplication::processEvents();
    // Paints caused by showing the window are zeroed here, so only the repaint requested by
    // set_color is counted.
    counter.paints = 0;
    lamp.set_color("#00C853");  // the colour already shown
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
}

// After an invalid name, the centre pixel must match the top-left corner of the earlier picture,
// which lies outside the disc, so only the background is left.
TEST(HealthIndicator, NoColourNameShowsNoDisc) {
    HealthIndicator lamp;
    lamp.resize(12, 16);
    const QImage before = lamp.grab().toImage();
    lamp.set_color("not a colour");
    const QImage after = lamp.grab().toImage();
    EXPECT_NE(after.pixelColor(6, 8), QColor("#6C757D"));
    EXPECT_EQ(after.pixelColor(6, 8), before.pixelColor(0, 0));
}
