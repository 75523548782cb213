/*
 * Case-folds text into UTF-8 for filter matching: ASCII letters are lowered byte by byte in place,
 * and from the first non-ASCII unit on, text_rules::casefold handles the rest.
 */
#include "folded_cells.h"

#include "text_rules.h"

namespace lorvan {

void append_folded_utf8(std::string& out, QStringView text) {
    const size_t old_size = out.size();
    // One byte per UTF-16 unit fits exactly while the text stays ASCII; for example "Ab" adds two
    // bytes and becomes "ab".
    out.resize(old_size + static_cast<size_t>(text.size()));
    char* dst = out.data() + old_size;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            // Not ASCII: the rest goes through ICU, which may change lengths.
            out.resize(old_size + static_cast<size_t>(i));
            const QByteArray folded = text_rules::casefold(text.mid(i).toString()).toUtf8();
            out.append(folded.constData(), static_cast<size_t>(folded.size()));
            return;
        }
        dst[i] = static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
}

std::string fold_filter_text(const QString& text) {
    std::string out;
    append_folded_utf8(out, text_rules::strip(text));
    return out;
}

}  // namespace lorvan
