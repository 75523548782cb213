#pragma once
// Labels that name the inputs of the data tabs for screen readers.

#include <QLabel>

namespace lorvan {

// Makes `input` the buddy of `label` and returns the label. Qt then reports
// the label as the input's "labelled by" relation and, while the input has no
// name of its own, gives the label's text as its accessible name (on Linux a
// combo box is named by its current text; an empty one falls back to its
// label). Qt looks for such a label among the input's siblings only.
inline QLabel* label_input(QLabel* label, QWidget* input) {
    label->setBuddy(input);
    return label;
}

}  // namespace lorvan
