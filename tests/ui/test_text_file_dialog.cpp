/*
 * Tests TextFileDialog, which shows a file's text in a read-only, unwrapped, fixed-font panel,
 * with the file's path in a plain-text, word-wrapped label above and a single Close button. Each
 * test writes its files into a TempDir. The cases cover line-ending normalisation, an empty file,
 * files that cannot be read, for which the panel shows the reason, and a path containing markup.
 */
#include "ui/text_file_dialog.h"

#include "temp_dir.h"
#include "qt_printers.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace lorvan;
using lorvan::testing::TempDir;
using lorvan::testing::write_file;

namespace {

QString panel_text(const TextFileDialog& dialog) { return dialog.text_panel->toPlainText(); }

}  // namespace

TEST(TextFileDialog, ShowsTheFileReadOnly) {
    TempDir dir;
    const auto path = dir / "instructions.txt";
    // Mixes CRLF, a lone CR and LF endings with non-ASCII UTF-8 bytes, so the test checks both
    // newline handling and UTF-8 decoding.
    write_file(path, "First line\r\nSecond line\rThird line\n\xC3\xA9t\xC3\xA9\n");
    // The path is given as a QString here and as a std::filesystem::path in the other tests.
    TextFileDialog dialog("How to Use", QString::fromStdString(path.string()));

    EXPECT_EQ(dialog.windowTitle(), "How to Use");
    EXPECT_EQ(dialog.size(), QSize(900, 650));
    // The minimum width is below the initial 900, so the user can shrink the dialog.
    EXPECT_LT(dialog.minimumWidth(), 900);
    // Both CRLF and a lone CR become a single LF, and the non-ASCII text comes out unchanged.
    EXPECT_EQ(panel_text(dialog),
              QString::fromUtf8("First line\nSecond line\nThird line\n\xC3\xA9t\xC3\xA9\n"));
    EXPECT_FALSE(panel_text(dialog).contains('\r'));
    EXPECT_TRUE(dialog.text_panel->isReadOnly());
    EXPECT_EQ(dialog.text_panel->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(dialog.text_panel->font().family(),
              QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(dialog.file_path, path);

    auto* label = dialog.findChild<QLabel*>();
    EXPECT_EQ(label->text(), QString::fromStdString(path.string()));
    EXPECT_TRUE(label->wordWrap());

    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Close);
    dialog.show();
    // Close rejects the dialog rather than accepting it.
    buttons->button(QDialogButtonBox::Close)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(TextFileDialog, EmptyFileGivesAnEmptyPanel) {
    TempDir dir;
    write_file(dir / "changes.txt", "");
    TextFileDialog dialog("Features", dir / "changes.txt");
    EXPECT_EQ(panel_text(dialog), "");
}

TEST(TextFileDialog, UnreadableFilesShowTheReasonInThePanel) {
    TempDir dir;
    write_file(dir / "latin1.txt", "caf\xE9\n");
    std::filesystem::create_directory(dir / "folder.txt");
    struct Case {
        std::filesystem::path path;
        const char* first_line;
        const char* reason;  // part of the text after the empty line
    };
    const Case cases[] = {
        {dir / "about.txt", "Unable to open about.txt.", "No such file or directory"},
        {dir / "folder.txt", "Unable to open folder.txt.", "Is a directory"},
        {dir / "latin1.txt", "Unable to open latin1.txt.", "UTF-8"},
    };
    for (const auto& c : cases) {
        TextFileDialog dialog("About", c.path);
        const QStringList lines = panel_text(dialog).split('\n');
        ASSERT_GE(lines.size(), 3) << c.path;
        EXPECT_EQ(lines[0], c.first_line) << c.path;
        EXPECT_EQ(lines[1], "") << c.path;
        EXPECT_TRUE(lines[2].contains(c.reason)) << lines[2].toStdString();
        EXPECT_EQ(dialog.findChild<QLabel*>()->text(), QString::fromStdString(c.path.string()));
    }
}

// A path containing markup is shown literally, because the label's text format is plain text.
TEST(TextFileDialog, PathIsShownAsPlainText) {
    TempDir dir;
    const auto path = dir / "<b>bold.txt";
    write_file(path, "x");
    TextFileDialog dialog("About", path);
    auto* label = dialog.findChild<QLabel*>();
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QString::fromStdString(path.string()));
    EXPECT_EQ(panel_text(dialog), "x");
}
