/*
 * Checks the text rules the store relies on. strip and is_space agree on a fixed set of 29
 * white-space code points and on nothing else, and split breaks on the same set. casefold applies
 * full folding, so one character can fold to several and still compare equal. Length and ordering
 * count and compare whole code points rather than UTF-16 units.
 */
#include "text_rules.h"

#include <gtest/gtest.h>

using namespace lorvan;

TEST(TextRules, StripRemovesExactlyTheWhiteSpaceSet) {
    // Every one of the 29 code points is removed at both ends ...
    const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F, 0x20,
                               0x85, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
                               0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // Guards the table itself, so an entry dropped or added by mistake fails here instead of
    // quietly changing what the loop checks.
    EXPECT_EQ(std::size(spaces), 29u);
    for (char32_t c : spaces) {
        const QString s = QString::fromUcs4(&c, 1);
        // Each code point is put at both ends of "a b"; the inner plain space must survive,
        // because strip only touches the ends.
        EXPECT_EQ(text_rules::strip(s + "a b" + s), "a b") << std::hex << unsigned(c);
        EXPECT_TRUE(text_rules::is_space(c));
    }
    // ... and nothing else: zero-width space, BOM and NUL stay.
    for (char32_t c : {char32_t(0x200B), char32_t(0xFEFF), char32_t(0x00), char32_t(0x180E)}) {
        const QString s = QString::fromUcs4(&c, 1);
        EXPECT_EQ(text_rules::strip(s + "a"), s + "a");
        EXPECT_FALSE(text_rules::is_space(c));
    }
    EXPECT_EQ(text_rules::strip(" \t\n"), "");
    // Separators from the set split like plain spaces, and leading, trailing and repeated ones
    // leave no empty items in the result.
    EXPECT_EQ(text_rules::split(QString::fromUtf8("  a\u001Fb\u3000 c ")), QStringList({"a", "b", "c"}));
}

TEST(TextRules, CasefoldIsFullFolding) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Straße", "STRASSE", true},
        {"ǅ", "ǆ", true},
        {"Ǆ", "ǆ", true},
        {"ﬁ", "FI", true},
        {"İ", "i̇", true},
        {"abc", "abd", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_rules::casefold(QString::fromUtf8(c.a)) == text_rules::casefold(QString::fromUtf8(c.b)),
                  c.equal)
            << c.a << " / " << c.b;
    }
    // The sharp s folds to two letters, so the folded text is longer than its input, which is why
    // simple per-character lowering would not pass.
    EXPECT_EQ(text_rules::casefold("Straße"), "strasse");
    EXPECT_EQ(text_rules::casefold(QString::fromUtf8("ς")), text_rules::casefold(QString::fromUtf8("Σ")));
}

TEST(TextRules, LengthCountsCodePoints) {
    EXPECT_EQ(text_rules::code_point_length(""), 0);
    EXPECT_EQ(text_rules::code_point_length("abc"), 3);
    EXPECT_EQ(text_rules::code_point_length(QString::fromUtf8("😀😀")), 2);  // four UTF-16 units
    EXPECT_EQ(text_rules::code_point_length(QString::fromUtf8("é")), 1);
}

TEST(TextRules, OrderingComparesCodePoints) {
    const QString emoji = QString::fromUtf8("😀");       // U+1F600, a surrogate pair
    const QString private_use(QChar(0xE000));
    // UTF-16 units put the pair first; code points put it last.
    EXPECT_TRUE(emoji < private_use);
    // QString's operator< compares UTF-16 units, where the pair's first unit is below 0xE000;
    // comparing whole code points puts the pair after it instead.
    EXPECT_TRUE(text_rules::less_code_points(private_use, emoji));
    EXPECT_FALSE(text_rules::less_code_points(emoji, private_use));
    EXPECT_EQ(text_rules::compare_code_points("abc", "abc"), 0);
    EXPECT_LT(text_rules::compare_code_points("ab", "abc"), 0);
    EXPECT_GT(text_rules::compare_code_points("b", "abc"), 0);
    // Upper-case "Z" sorts before "a", so this ordering compares raw code points with no case
    // folding.
    EXPECT_LT(text_rules::compare_code_points("Z", "a"), 0);
}
