#pragma once

#include <QDialog>
#include <QString>

#include <filesystem>

class QPlainTextEdit;

namespace lorvan {

// Shows one UTF-8 text file read-only, read once when the dialog is built. A file that
// cannot be read opens the dialog all the same, with the reason in the panel.
class TextFileDialog : public QDialog {
    Q_OBJECT

public:
    TextFileDialog(const QString& title, const std::filesystem::path& file_path, QWidget* parent = nullptr);
    TextFileDialog(const QString& title, const QString& file_path, QWidget* parent = nullptr);

    std::filesystem::path file_path;
    QPlainTextEdit* text_panel = nullptr;

private:
    QString _read_file() const;
};

}  // namespace lorvan
