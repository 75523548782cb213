/*
 * Appends parts to a packed record key, escaping each part and adding its end; a folded part takes
 * a direct lowercasing path when its text is plain ASCII.
 */
#include "record_keys.h"

#include "text_rules.h"

#include <algorithm>

namespace lorvan::record_keys {

namespace {

void append_escaped(std::u16string& key, const char16_t* units, const char16_t* end) {
    for (const char16_t* u = units; u != end; ++u) {
        key.push_back(*u);
        if (*u == 0) key.push_back(1);
    }
    key.append(2, char16_t(0));
}

}  // namespace

void append_part(std::u16string& key, QStringView text) {
    append_escaped(key, text.utf16(), text.utf16() + text.size());
}

void append_folded_part(std::u16string& key, const QString& text) {
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* end = units + text.size();
    // A U+0000 rules out the fast path, since the ASCII loop writes no escape unit after it.
    if (std::all_of(units, end, [](char16_t u) { return u != 0 && u < 0x80; })) {
        // ASCII, whose full folding is A-Z -> a-z, goes straight into the key
        // without an intermediate text.
        for (const char16_t* u = units; u != end; ++u) {
            key.push_back((*u >= u'A' && *u <= u'Z') ? char16_t(*u + (u'a' - u'A')) : *u);
        }
        key.append(2, char16_t(0));
        return;
    }
    // Folding can change the length, so the escaped copy takes its bounds from the folded text,
    // not from the input.
    const QString folded = text_rules::casefold(text);
    const char16_t* folded_units = reinterpret_cast<const char16_t*>(folded.utf16());
    append_escaped(key, folded_units, folded_units + folded.size());
}

}  // namespace lorvan::record_keys
