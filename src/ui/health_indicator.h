#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <QWidget>

namespace lorvan {

// The footer's status lamp: a small disc in whatever colour it was last given.
class HealthIndicator : public QWidget {
    Q_OBJECT

public:
    explicit HealthIndicator(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // Repaints every time, even with the colour already shown.
    void set_color(const QString& color);
    // A copy: changing it leaves the lamp alone.
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
    int _diameter = 8;
};

}  // namespace lorvan
