#include "ui/health_indicator.h"

#include <QPainter>
#include <QPointF>

namespace lorvan {

HealthIndicator::HealthIndicator(QWidget* parent) : QWidget(parent) {
    _color = QColor(QStringLiteral("#6C757D"));
    _diameter = 8;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(12);
}

QSize HealthIndicator::sizeHint() const { return {12, 16}; }

void HealthIndicator::set_color(const QString& color) {
    _color = QColor(color);
    update();
}

void HealthIndicator::paintEvent(QPaintEvent* /*event*/) {
    // A text that names no colour shows no disc rather than a guessed colour.
    if (!_color.isValid()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_color);
    const double radius = _diameter / 2.0;
    painter.drawEllipse(QPointF(width() / 2.0, height() / 2.0), radius, radius);
}

}  // namespace lorvan
