#include "record_keys.h"

#include "text_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace lorvan {
namespace {

using Parts = std::vector<QString>;

QString packed(const Parts& parts) {
    std::u16string key;
    for (const QString& part : parts) record_keys::append_folded_part(key, part);
    return record_keys::to_text(key);
}

// The order the packed keys must reproduce: part by part, each folded and
// compared by code points.
int tuple_order(const Parts& a, const Parts& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int c = text_rules::compare_code_points(text_rules::casefold(a[i]), text_rules::casefold(b[i]));
        if (c != 0) return c;
    }
    return 0;
}

int sign(int value) { return (value > 0) - (value < 0); }

TEST(RecordKeys, PackedKeysCompareLikeTheirParts) {
    const QString nul(QChar(0));
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // outside the BMP
    const std::vector<std::pair<Parts, Parts>> cases = {
        {{"a", "b"}, {"a", "b"}},
        {{"A", "b"}, {"a", "B"}},
        {{"", "z"}, {"a", ""}},         // an empty level first
        {{"ab", ""}, {"a", "c"}},       // a prefix sorts first, whatever follows
        {{"a", "c"}, {"a" + nul, ""}},  // U+0000 inside a text is still a character
        {{"a" + nul, "b"}, {"a" + nul + nul, ""}},
        {{"a" + nul, "b"}, {"a", nul + "b"}},
        {{"Straße", "x"}, {"STRASSE", "x"}},
        {{"\uFFFD", ""}, {smile, ""}},  // code points, not UTF-16 units
        {{"é", ""}, {"z", ""}},
    };
    for (const auto& [a, b] : cases) {
        EXPECT_EQ(sign(text_rules::compare_code_points(packed(a), packed(b))), sign(tuple_order(a, b)))
            << a[0].toStdString() << "|" << a[1].toStdString() << " vs " << b[0].toStdString() << "|"
            << b[1].toStdString();
        EXPECT_EQ(sign(text_rules::compare_code_points(packed(b), packed(a))), sign(tuple_order(b, a)));
    }
}

TEST(RecordKeys, ExactPartsKeepCase) {
    std::u16string a;
    std::u16string b;
    record_keys::append_part(a, u"2024-W01");
    record_keys::append_part(b, u"2024-w01");
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace lorvan
