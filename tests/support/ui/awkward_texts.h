#pragma once
// Texts whose characters a plain-text editor is tempted to change on the way
// from the store to the form and back. The awkward characters stand inside
// the text, since the services trim both ends.

#include "ui/exact_text_edit.h"

#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace lorvan::testing {

struct AwkwardText {
    const char* name;
    QString text;
};

inline std::vector<AwkwardText> awkward_texts() {
    return {
        {"no-break space", QStringLiteral("pa\u00A0ss")},
        {"line separator", QStringLiteral("pa\u2028ss")},
        {"paragraph separator", QStringLiteral("pa\u2029ss")},
        {"CR LF", QStringLiteral("line1\r\nline2")},
        {"lone CR", QStringLiteral("line1\rline2")},
        {"tab", QStringLiteral("a\tb")},
        {"NUL", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")},
        {"emoji", QStringLiteral("a\U0001F600b")},
        {"long line", QString(ExactTextEdit::LONG_LINE, u'x') + QStringLiteral("\u00A0\r\n") +
                          QString(ExactTextEdit::LONG_LINE, u'y')},
    };
}

// Equal texts, or where they first differ, as UTF-16 units in hex: the
// characters in question print alike or not at all, and a long text in full
// would bury the difference.
inline ::testing::AssertionResult same_text(const QString& actual, const QString& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    const qsizetype common = std::min(actual.size(), expected.size());
    qsizetype at = 0;
    while (at < common && actual[at] == expected[at]) ++at;
    const auto units = [at](const QString& text) {
        QString shown;
        for (qsizetype i = std::max<qsizetype>(0, at - 2); i < std::min(text.size(), at + 3); ++i) {
            shown += QStringLiteral(" %1").arg(text[i].unicode(), 4, 16, QLatin1Char('0'));
        }
        return shown.toStdString();
    };
    return ::testing::AssertionFailure()
           << "texts of " << actual.size() << " and " << expected.size() << " units differ at " << at
           << ": actual" << units(actual) << ", expected" << units(expected);
}

}  // namespace lorvan::testing
