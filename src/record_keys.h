#pragma once
// Keys that order records and detect duplicates, shared by both record
// services. A key packs several texts (its parts) into one text, so that a
// record costs one allocation and one comparison loop instead of one per part:
// each part is written with U+0000 as U+0000 U+0001 and ended by U+0000 U+0000.
// Since the end sorts below every character, two keys are equal exactly when
// their parts are equal one by one, and their code-point order
// (text_rules::compare_code_points) is the order of the parts compared one
// after another, a part that is a prefix of the other coming first.

#include <QString>
#include <QStringView>

#include <string>

namespace lorvan::record_keys {

// Appends `text` unchanged as the next part.
void append_part(std::u16string& key, QStringView text);
// Appends the full case folding of `text` (text_rules::casefold) as the next part.
void append_folded_part(std::u16string& key, const QString& text);

// The key as a text.
inline QString to_text(const std::u16string& key) {
    return QString(reinterpret_cast<const QChar*>(key.data()), static_cast<qsizetype>(key.size()));
}

// Upper bound of the extra units that the ends add to a key of `parts` parts.
constexpr qsizetype part_ends(qsizetype parts) { return 2 * parts; }

}  // namespace lorvan::record_keys
