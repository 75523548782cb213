// The entry forms' text field with a line too long to lay out in one piece:
// shown in pieces, read back whole, and every edit across the piece breaks
// reads back as the same edit of the text itself, undo included.

#include "awkward_texts.h"

#include "ui/exact_text_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>

namespace lorvan {
namespace {

using testing::same_text;

// One line of words, two and a half times as long as a line shown whole.
QString long_line() {
    QString line;
    for (qsizetype i = 0; line.size() < ExactTextEdit::LONG_LINE * 5 / 2; ++i) {
        line += QStringLiteral("word%1 ").arg(i % 1000, 3, 10, QLatin1Char('0'));
    }
    return line.trimmed();
}

class ExactTextEditTest : public ::testing::Test {
protected:
    ExactTextEditTest() {
        edit.resize(600, 200);
        edit.show();
        edit.set_text(line);
    }

    // Where piece `n` (from 0) starts in the document.
    int piece(int n) const { return edit.document()->findBlockByNumber(n).position(); }
    // The position in the text of a document position: the piece breaks
    // before it are no characters of the text.
    qsizetype index(int position) const {
        return position - edit.document()->findBlock(position).blockNumber();
    }
    void place(int position, int anchor = -1) {
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(anchor < 0 ? position : anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
    }

    const QString line = long_line();
    ExactTextEdit edit;
};

TEST_F(ExactTextEditTest, ALongLineIsShownInPiecesAndReadBackWhole) {
    EXPECT_GT(edit.document()->blockCount(), 2);
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        EXPECT_LE(block.length() - 1, ExactTextEdit::PIECE_LENGTH);
    }
    EXPECT_TRUE(same_text(edit.text(), line));
    // A line as long as LONG_LINE stays whole.
    edit.set_text(line.left(ExactTextEdit::LONG_LINE));
    EXPECT_EQ(edit.document()->blockCount(), 1);
}

TEST_F(ExactTextEditTest, EditsAcrossPieceBreaksChangeOnlyWhatTheUserChanged) {
    struct Case {
        const char* name;
        // Makes the edit; returns the text it should leave.
        std::function<QString()> edit;
    };
    const auto inserted = [this](int position, const QString& text) {
        return QString(line).insert(index(position), text);
    };
    const Case cases[] = {
        {"Enter inside a piece",
         [&] {
             const QString expected = inserted(piece(1) + 300, QStringLiteral("\n"));
             place(piece(1) + 300);
             QTest::keyClick(&edit, Qt::Key_Return);
             return expected;
         }},
        {"Enter where a piece starts",
         [&] {
             const QString expected = inserted(piece(1), QStringLiteral("\n"));
             place(piece(1));
             QTest::keyClick(&edit, Qt::Key_Enter, Qt::KeypadModifier);
             return expected;
         }},
        {"Shift+Enter where a piece ends",
         [&] {
             const QString expected = inserted(piece(1) - 1, QStringLiteral("\n"));
             place(piece(1) - 1);
             QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
             return expected;
         }},
        {"typing over a selection across pieces",
         [&] {
             const int from = piece(0) + 500;
             const int to = piece(2) + 100;
             const QString expected = QString(line).replace(index(from), index(to) - index(from), u'X');
             place(to, from);
             QTest::keyClicks(&edit, QStringLiteral("X"));
             return expected;
         }},
        {"Backspace over a piece break, then Enter",
         [&] {
             const QString expected = inserted(piece(1), QStringLiteral("\n"));
             place(piece(1));
             QTest::keyClick(&edit, Qt::Key_Backspace);
             EXPECT_TRUE(same_text(edit.text(), line));
             QTest::keyClick(&edit, Qt::Key_Return);
             return expected;
         }},
        {"deleting up to a break the user made",
         [&] {
             const int from = piece(1) + 100;
             const int at = piece(2) + 200;
             const QString expected =
                 inserted(at, QStringLiteral("\n")).remove(index(from), index(at) - index(from));
             place(at);
             QTest::keyClick(&edit, Qt::Key_Return);
             place(at, from);
             QTest::keyClick(&edit, Qt::Key_Delete);
             return expected;
         }},
        {"pasting lines",
         [&] {
             const QString expected = inserted(piece(1) + 10, QStringLiteral("L1\nL2\nL3\nL4\u00A0\u2028"));
             QApplication::clipboard()->setText(QStringLiteral("L1\nL2\r\nL3\u2029L4\u00A0\u2028"));
             place(piece(1) + 10);
             edit.paste();
             return expected;
         }},
        {"copying across a piece break and pasting",
         [&] {
             const QString copied = line.mid(index(piece(1) - 5), 9);
             place(piece(1) + 5, piece(1) - 5);
             edit.copy();
             EXPECT_TRUE(same_text(QApplication::clipboard()->text(), copied));
             const QString expected = inserted(piece(3), copied);
             place(piece(3));
             edit.paste();
             return expected;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit.set_text(line);
        const QString expected = c.edit();
        EXPECT_TRUE(same_text(edit.text(), expected));
        while (edit.document()->isUndoAvailable()) edit.undo();
        EXPECT_TRUE(same_text(edit.text(), line));
    }
}

}  // namespace
}  // namespace lorvan
