#include "ui/text_file_dialog.h"

#include "errors.h"
#include "file_ops.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace lorvan {

TextFileDialog::TextFileDialog(const QString& title, const std::filesystem::path& path, QWidget* parent)
    : QDialog(parent), file_path(path) {
    setWindowTitle(title);
    resize(900, 650);

    auto* layout = new QVBoxLayout(this);

    // A path is file-system text, never markup.
    auto* path_label = new QLabel(QString::fromStdString(file_path.string()));
    path_label->setTextFormat(Qt::PlainText);
    path_label->setWordWrap(true);
    layout->addWidget(path_label);

    text_panel = new QPlainTextEdit();
    text_panel->setReadOnly(true);
    text_panel->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_panel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_panel->setPlainText(_read_file());
    layout->addWidget(text_panel, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

TextFileDialog::TextFileDialog(const QString& title, const QString& path, QWidget* parent)
    : TextFileDialog(title, std::filesystem::path(path.toStdString()), parent) {}

QString TextFileDialog::_read_file() const {
    const auto unable = [this](const char* reason) {
        return QStringLiteral("Unable to open %1.\n\n%2")
            .arg(QString::fromStdString(file_path.filename().string()), QString::fromUtf8(reason));
    };
    try {
        QString text = file_ops::read_text_utf8(file_path);
        // Universal line ends: CR LF and lone CR both read as LF.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return text;
    } catch (const OsError& error) {
        return unable(error.what());
    } catch (const TextDecodingError& error) {
        // A help file that is not UTF-8 must not take the application down: say so in the panel.
        return unable(error.what());
    }
}

}  // namespace lorvan
