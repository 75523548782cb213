/*
 * Paints a padlock whose colour and shackle show whether the database is unlocked. set_unlocked
 * stores the state, refreshes the accessible name and tooltip, and asks for a repaint only when
 * the state actually changes. paintEvent draws the shackle, then the body over its lower ends,
 * then the keyhole, all in coordinates of a 220 by 250 canvas that is scaled uniformly and centred
 * in the widget.
 */
#include "ui/padlock_indicator.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

#include <algorithm>

namespace lorvan {

namespace {

// The picture is drawn on a fixed canvas and scaled uniformly into the widget.
constexpr double CANVAS_WIDTH = 220.0;
// Equal to sizeHint, so at the fixed size set in the constructor the scale is 1 and both centring
// offsets are 0.
constexpr double CANVAS_HEIGHT = 250.0;

}  // namespace

PadlockIndicator::PadlockIndicator(QWidget* parent) : QWidget(parent) {
    _unlocked = false;
    setObjectName(QStringLiteral("padlockIndicator"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    // Gives the widget its locked description before any call to set_unlocked.
    _update_description();
}

QSize PadlockIndicator::sizeHint() const { return {220, 250}; }

void PadlockIndicator::set_unlocked(bool unlocked) {
    // Setting the same state again returns early, so no repaint or text update happens.
    if (unlocked == _unlocked) {
        return;
    }
    _unlocked = unlocked;
    _update_description();
    update();
}

void PadlockIndicator::_update_description() {
    const QString description =
        _unlocked ? QStringLiteral("Database unlocked") : QStringLiteral("Database locked");
    setAccessibleName(description);
    setToolTip(description);
}

void PadlockIndicator::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const double w = width();
    const double h = height();
    // Taking the smaller ratio keeps the aspect; a 440 by 250 area gives min(2, 1) = 1, and the
    // canvas is shifted right by (440 - 220) / 2 = 110.
    const double scale = std::min(w / CANVAS_WIDTH, h / CANVAS_HEIGHT);
    painter.translate((w - CANVAS_WIDTH * scale) / 2.0, (h - CANVAS_HEIGHT * scale) / 2.0);
    painter.scale(scale, scale);

    const QColor body_color(_unlocked ? QStringLiteral("#198754") : QStringLiteral("#DC3545"));
    // Outline and highlight are both derived from the body colour, so each state gets a matching
    // darker edge and lighter inner stroke.
    const QColor outline_color = body_color.darker(155);
    const QColor highlight_color = body_color.lighter(125);

    // Open, the arch is raised and the right leg stops above the body, leaving a gap.
    const double shoulder_y = _unlocked ? UNLOCKED_SHACKLE_SHOULDER_Y : 82;
    const double top_y = _unlocked ? UNLOCKED_SHACKLE_TOP_Y : 35;
    const double right_end_y = _unlocked ? UNLOCKED_SHACKLE_END_Y : 124;

    QPainterPath shackle_path;
    // The left leg starts at y 124, inside the body that begins at y 112, so the body hides its
    // end.
    shackle_path.moveTo(62, 124);
    shackle_path.lineTo(62, shoulder_y);
    shackle_path.cubicTo(62, top_y, 158, top_y, 158, shoulder_y);
    // Locked, the right leg ends at y 124 like the left; unlocked it ends at y 78, above the body
    // top at 112, which leaves the visible gap.
    shackle_path.lineTo(158, right_end_y);

    const QPen shackle_pen(outline_color, 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(shackle_pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shackle_path);

    // Drawing the same path with a narrower, lighter pen leaves an 11-unit highlight centred
    // inside the 22-unit outline stroke.
    const QPen inner_shackle_pen(highlight_color, 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(inner_shackle_pen);
    painter.drawPath(shackle_path);

    // Drawn after the shackle so that the body covers the lower ends of the legs.
    const QRectF body_rect(35, 112, 150, 112);
    painter.setPen(QPen(outline_color, 4));
    painter.setBrush(body_color);
    painter.drawRoundedRect(body_rect, 18, 18);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QString::fromLatin1(KEYHOLE_COLOR)));
    // The keyhole centre x of 110 is the middle of the body (35 + 150 / 2) and of the shackle legs
    // ((62 + 158) / 2).
    painter.drawEllipse(QPointF(110, 158), 14, 14);
    QPainterPath keyhole_path;
    // The stem starts at y 166, inside the circle that reaches y 172, so circle and stem join, and
    // widens from 16 units to 26 at y 197.
    keyhole_path.moveTo(102, 166);
    keyhole_path.lineTo(118, 166);
    keyhole_path.lineTo(123, 197);
    keyhole_path.lineTo(97, 197);
    keyhole_path.closeSubpath();
    painter.drawPath(keyhole_path);
}

}  // namespace lorvan
