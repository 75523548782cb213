#pragma once
// A one-line label that shows the start of a text too wide for it, ending in
// an ellipsis, where a plain centred QLabel would cut the text at both ends.
// Only the painting changes: text(), the accessible name and the size hints
// are those of the whole text.

#include <QLabel>

namespace lorvan {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lorvan
