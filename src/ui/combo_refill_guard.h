#pragma once
// Refilling a combo box makes Qt report text changes of its own; the tabs'
// change handlers must not take those for the user's typing, or one refill
// would set off the next. A refill raises the group's guard flag and puts back
// the value it found, also when the refill fails, so a refill nested in
// another guarded step leaves the flag raised.

#include <QComboBox>
#include <QString>
#include <QStringList>

namespace lorvan {

class ComboRefillGuard {
public:
    explicit ComboRefillGuard(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
    ~ComboRefillGuard() { flag_ = saved_; }
    ComboRefillGuard(const ComboRefillGuard&) = delete;
    ComboRefillGuard& operator=(const ComboRefillGuard&) = delete;

private:
    bool& flag_;
    bool saved_;
};

// Replaces the items of `combo` by `values` (in order) and its edit text by
// `current_text`, with `guard_flag` raised meanwhile.
inline void refill_combo(QComboBox* combo, const QStringList& values, const QString& current_text,
                         bool& guard_flag) {
    const ComboRefillGuard guard(guard_flag);
    combo->clear();
    combo->addItems(values);
    combo->setEditText(current_text);
}

}  // namespace lorvan
