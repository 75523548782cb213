#include "folded_cells.h"

#include "text_rules.h"

namespace lorvan {

void append_folded(QString& out, QStringView text) {
    const qsizetype old_size = out.size();
    out.resize(old_size + text.size());
    QChar* dst = out.data() + old_size;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            // Not ASCII: the rest goes through ICU, which may change lengths.
            out.resize(old_size + i);
            out.append(text_rules::casefold(text.mid(i).toString()));
            return;
        }
        dst[i] = QChar(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
    }
}

QString fold_filter_text(const QString& text) {
    QString out;
    append_folded(out, text_rules::strip(text));
    return out;
}

}  // namespace lorvan
