#include "ui/padlock_indicator.h"

#include "widget_probes.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace lorvan;

namespace {

using lorvan::testing::PaintCounter;

QImage render(PadlockIndicator& padlock) { return padlock.grab().toImage(); }

const QColor LOCKED_BODY("#DC3545");
const QColor UNLOCKED_BODY("#198754");

}  // namespace

TEST(PadlockIndicator, StartsLocked) {
    PadlockIndicator padlock;
    EXPECT_FALSE(padlock.is_unlocked());
    EXPECT_EQ(padlock.objectName(), "padlockIndicator");
    EXPECT_EQ(padlock.size(), QSize(220, 250));
    EXPECT_EQ(padlock.sizeHint(), QSize(220, 250));
    EXPECT_EQ(padlock.minimumSize(), QSize(220, 250));
    EXPECT_EQ(padlock.maximumSize(), QSize(220, 250));
    EXPECT_EQ(padlock.accessibleName(), "Database locked");
    EXPECT_EQ(padlock.toolTip(), "Database locked");
}

TEST(PadlockIndicator, PaintsBodyColourAndOpensShackle) {
    PadlockIndicator padlock;
    // Points inside the body, away from its outline and the keyhole.
    const QPoint body_points[] = {{60, 140}, {160, 200}, {75, 210}};
    // On the right leg between where the open shackle stops (78, plus its round cap)
    // and the body's top edge (112): covered only while the shackle is closed.
    const QPoint right_leg_gap(158, 100);
    // The open arch rises above the closed one: on the centre line at y 30.
    const QPoint raised_arch(110, 30);

    QImage locked = render(padlock);
    for (const QPoint& p : body_points) EXPECT_EQ(locked.pixelColor(p), LOCKED_BODY) << p.x() << "," << p.y();
    const QColor background = locked.pixelColor(raised_arch);
    EXPECT_NE(locked.pixelColor(right_leg_gap), background);
    EXPECT_EQ(locked.pixelColor(right_leg_gap).name(),
              LOCKED_BODY.lighter(125).name());  // inner band of the leg

    padlock.set_unlocked(true);
    EXPECT_TRUE(padlock.is_unlocked());
    EXPECT_EQ(padlock.accessibleName(), "Database unlocked");
    EXPECT_EQ(padlock.toolTip(), "Database unlocked");

    QImage unlocked = render(padlock);
    for (const QPoint& p : body_points)
        EXPECT_EQ(unlocked.pixelColor(p), UNLOCKED_BODY) << p.x() << "," << p.y();
    EXPECT_EQ(unlocked.pixelColor(right_leg_gap), background);
    EXPECT_NE(unlocked.pixelColor(raised_arch), background);
    // The keyhole is black in both states.
    EXPECT_EQ(unlocked.pixelColor(110, 158), QColor("#000000"));
    EXPECT_EQ(locked.pixelColor(110, 185), QColor("#000000"));
}

TEST(PadlockIndicator, ScalesUniformlyAndCentres) {
    PadlockIndicator padlock;
    // Freed from its fixed size, the picture scales by min(W/220, H/250) and is centred:
    // at 440 x 500 the factor is 2, so a body point doubles.
    padlock.setFixedSize(440, 500);
    QImage big = render(padlock);
    EXPECT_EQ(big.pixelColor(120, 280), LOCKED_BODY);
    // At 440 x 250 the factor is 1 and the picture is shifted right by 110.
    padlock.setFixedSize(440, 250);
    QImage wide = render(padlock);
    EXPECT_EQ(wide.pixelColor(60 + 110, 140), LOCKED_BODY);
    EXPECT_NE(wide.pixelColor(60, 140), LOCKED_BODY);
}

TEST(PadlockIndicator, RepaintsOnlyWhenTheStateChanges) {
    PadlockIndicator padlock;
    PaintCounter counter;
    padlock.installEventFilter(&counter);
    padlock.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&padlock));
    QApplication::processEvents();

    struct Step {
        bool value;
        bool expect_paint;
    };
    const Step steps[] = {{false, false}, {true, true}, {true, false}, {false, true}, {false, false}};
    for (const Step& step : steps) {
        counter.paints = 0;
        padlock.set_unlocked(step.value);
        QApplication::processEvents();
        EXPECT_EQ(counter.paints > 0, step.expect_paint) << step.value;
        EXPECT_EQ(padlock.is_unlocked(), step.value);
    }
}
