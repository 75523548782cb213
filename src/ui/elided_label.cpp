#include "ui/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace lorvan {

void ElidedLabel::paintEvent(QPaintEvent* event) {
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    // Painted at every size the label takes, so a resize elides anew.
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

}  // namespace lorvan
