#pragma once
// The multi-line text fields of the entry forms: a QTextEdit that gives back
// exactly the text it was given and loads any text quickly.
//
// QTextEdit's own pair setPlainText/toPlainText changes a text on the way
// through: it reads a no-break space back as a space, a line separator
// (U+2028) and a paragraph separator (U+2029) back as line feeds, and CR LF
// and a lone CR as LF. A stored secret would change on an UPDATE nobody
// asked for. This field remembers the text it was given and returns it
// unchanged until the user edits; after an edit it returns the characters
// the field holds, with a line feed for each paragraph break.
//
// Qt lays out a paragraph as one piece, in time that grows faster than its
// length: a line of a million characters took about a minute to show with
// word wrap and still seconds without, and a line of fifty million did not
// show at all. So a very long line is shown in pieces of at most
// PIECE_LENGTH characters, each in a paragraph of its own; the breaks
// between the pieces exist only on the screen, never in the text the field
// gives back or puts on the clipboard.

#include <QString>
#include <QTextEdit>

class QKeyEvent;
class QMimeData;

namespace lorvan {

class ExactTextEdit : public QTextEdit {
public:
    // Lines up to this many UTF-16 units are shown whole.
    static constexpr qsizetype LONG_LINE = 10000;
    // A longer line is shown in pieces of at most this many units, cut after
    // a space where one is near.
    static constexpr qsizetype PIECE_LENGTH = 1000;

    explicit ExactTextEdit(QWidget* parent = nullptr);

    // Shows `text`; text() returns it unchanged until the user edits.
    void set_text(const QString& text);
    // The text as set while the user has not edited it; after an edit, the
    // field's characters with "\n" for each paragraph break.
    QString text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // The text between two document positions, without the breaks between
    // pieces of one line.
    QString text_between(int from, int to) const;
    // Paragraphs starting after `from`, up to `to`, follow a break the user
    // made: any mark of a piece break they copied from their neighbour goes.
    void unmark_piece_breaks(int from, int to);

    QString loaded_;
    bool edited_ = false;
};

}  // namespace lorvan
