#pragma once

#include <QSize>
#include <QWidget>

namespace lorvan {

inline constexpr const char* KEYHOLE_COLOR = "#000000";
inline constexpr int UNLOCKED_SHACKLE_SHOULDER_Y = 58;
inline constexpr int UNLOCKED_SHACKLE_TOP_Y = 12;
inline constexpr int UNLOCKED_SHACKLE_END_Y = 78;

// A painted padlock: red and closed while locked, green with the shackle open while
// unlocked. It is told the state; it never asks for it.
class PadlockIndicator : public QWidget {
    Q_OBJECT

public:
    explicit PadlockIndicator(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    bool is_unlocked() const { return _unlocked; }
    void set_unlocked(bool unlocked);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _update_description();

    bool _unlocked = false;
};

}  // namespace lorvan
