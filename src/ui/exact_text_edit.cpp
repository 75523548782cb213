#include "exact_text_edit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace lorvan {

namespace {

// Block format property of a paragraph that continues the line of the
// paragraph before it: the break between them is a piece break.
constexpr int PIECE_BREAK = QTextFormat::UserProperty;

// The characters at which QTextDocument starts a new paragraph when plain
// text goes in (CR LF counts once). U+FDD0 and U+FDD1 are its frame marks,
// which toRawText() also shows where a rich-text paste put a table.
bool is_paragraph_break(QChar c) {
    switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case QChar::ParagraphSeparator:
        case 0xFDD0:
        case 0xFDD1:
            return true;
        default:
            return false;
    }
}

bool starts_piece(const QTextBlock& block) { return block.blockFormat().boolProperty(PIECE_BREAK); }

// The end of the piece that starts at `start` of a line ending at `end`: at
// most PIECE_LENGTH units on, after the last space in the piece's second
// half if there is one, and never inside a surrogate pair.
qsizetype piece_end(const QString& text, qsizetype start, qsizetype end) {
    qsizetype cut = std::min(start + ExactTextEdit::PIECE_LENGTH, end);
    if (cut == end) return end;
    for (qsizetype i = cut; i > start + ExactTextEdit::PIECE_LENGTH / 2; --i) {
        if (text[i - 1].isSpace()) return i;
    }
    if (text[cut - 1].isHighSurrogate()) --cut;
    return cut;
}

// The document positions at which the lines of `text` longer than
// LONG_LINE are cut into pieces. A document position counts CR LF as one
// character, as the document holds it.
std::vector<int> piece_starts(const QString& text) {
    std::vector<int> starts;
    const qsizetype size = text.size();
    qsizetype line = 0;
    qsizetype collapsed = 0;  // CR LF pairs before `line`
    for (;;) {
        qsizetype end = line;
        while (end < size && !is_paragraph_break(text[end])) ++end;
        if (end - line > ExactTextEdit::LONG_LINE) {
            for (qsizetype cut = piece_end(text, line, end); cut < end; cut = piece_end(text, cut, end)) {
                starts.push_back(static_cast<int>(cut - collapsed));
            }
        }
        if (end == size) return starts;
        line = end + 1;
        if (text[end] == u'\r' && line < size && text[line] == u'\n') {
            ++line;
            ++collapsed;
        }
    }
}

}  // namespace

ExactTextEdit::ExactTextEdit(QWidget* parent) : QTextEdit(parent) {
    connect(this, &QTextEdit::textChanged, this, [this] { edited_ = true; });
}

void ExactTextEdit::set_text(const QString& text) {
    const std::vector<int> starts = text.size() > LONG_LINE ? piece_starts(text) : std::vector<int>();
    if (starts.empty()) {
        setPlainText(text);
    } else {
        // With no page size the document is not laid out: the text goes in
        // once, the piece breaks follow (last first, so that the positions
        // before stay valid), the cursor goes back to the start, and only
        // then does the layout begin, from the top, a screenful at a time.
        setPlainText(QString());
        QTextDocument* doc = document();
        const QSizeF page = doc->pageSize();
        doc->setPageSize(QSizeF(0, 0));
        // Part of the load, not steps the user can undo.
        doc->setUndoRedoEnabled(false);
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        cursor.insertText(text);
        QTextBlockFormat piece = cursor.blockFormat();
        piece.setProperty(PIECE_BREAK, true);
        for (auto start = starts.crbegin(); start != starts.crend(); ++start) {
            cursor.setPosition(*start);
            cursor.insertBlock(piece);
        }
        cursor.endEditBlock();
        doc->setUndoRedoEnabled(true);
        moveCursor(QTextCursor::Start);
        doc->setPageSize(page);
    }
    loaded_ = text;
    edited_ = false;
}

QString ExactTextEdit::text() const {
    if (!edited_) return loaded_;
    return text_between(0, document()->characterCount() - 1);
}

QString ExactTextEdit::text_between(int from, int to) const {
    // toRawText() has one character per document position: the characters
    // themselves, U+2029 between paragraphs and U+FDD0/U+FDD1 around tables.
    QString text = document()->toRawText();
    to = std::min(to, static_cast<int>(text.size()));
    std::vector<int> piece_breaks;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int before = block.position() - 1;
        if (before >= from && starts_piece(block) && text[before] == QChar::ParagraphSeparator) {
            piece_breaks.push_back(before);
        }
    }
    // In place: each paragraph break becomes "\n", each piece break goes.
    QChar* chars = text.data();
    qsizetype kept = 0;
    auto next_piece_break = piece_breaks.cbegin();
    for (int i = from; i < to; ++i) {
        QChar c = chars[i];
        if (c == QChar::ParagraphSeparator || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1) {
            if (next_piece_break != piece_breaks.cend() && *next_piece_break == i) {
                ++next_piece_break;
                continue;
            }
            c = u'\n';
        }
        chars[kept++] = c;
    }
    text.truncate(kept);
    return text;
}

void ExactTextEdit::unmark_piece_breaks(int from, int to) {
    QTextCursor cursor(document());
    bool joined = false;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() <= from || !starts_piece(block)) continue;
        // One step with the edit: undoing it brings the mark back.
        if (!joined) cursor.joinPreviousEditBlock();
        joined = true;
        cursor.setPosition(block.position());
        QTextBlockFormat format = block.blockFormat();
        format.clearProperty(PIECE_BREAK);
        cursor.setBlockFormat(format);
    }
    if (joined) cursor.endEditBlock();
}

void ExactTextEdit::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers().testFlag(Qt::ShiftModifier)) {
        // Qt writes Shift+Enter as a line separator inside the paragraph.
        // The field has always saved a line feed for it: it starts a new
        // paragraph, as Enter does.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text(),
                        event->isAutoRepeat(), event->count());
        keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    const int from = textCursor().selectionStart();
    QTextEdit::keyPressEvent(event);
    if (enter) unmark_piece_breaks(from, textCursor().position());
}

QMimeData* ExactTextEdit::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    for (QTextBlock block = document()->findBlock(from).next(); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (starts_piece(block)) {
            // Only the text itself: rich formats would turn the piece breaks
            // into paragraphs where the copy is pasted.
            auto* data = new QMimeData();
            data->setText(text_between(from, to));
            return data;
        }
    }
    return QTextEdit::createMimeDataFromSelection();
}

}  // namespace lorvan
