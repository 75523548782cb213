/*
 * Runs a one-off modal warning box whose buttons depend on whether the batch holds duplicates. The
 * clicked button is then mapped to a three-way answer.
 */
#include "csv_import_choice.h"

#include <QMessageBox>
#include <QPushButton>

namespace lorvan {

std::optional<bool> ask_import_choice(QWidget* parent, const QString& title, const QString& text,
                                      const QString& informative_text, bool has_duplicates) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(title);
    // Plain-text format keeps text taken from the imported rows from being read as rich-text
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setInformativeText(informative_text);
    QAbstractButton* cancel = box.addButton(QMessageBox::Cancel);
    QPushButton* accept_button = nullptr;
    QPushButton* all_rows_button = nullptr;
    if (has_duplicates) {
        accept_button = box.addButton(QStringLiteral("Import and Skip Duplicates"), QMessageBox::AcceptRole);
        all_rows_button = box.addButton(QStringLiteral("Import All Rows"), QMessageBox::ActionRole);
    } else {
        accept_button = box.addButton(QStringLiteral("Import Data"), QMessageBox::AcceptRole);
    }
    box.setDefaultButton(accept_button);
    box.setEscapeButton(cancel);
    box.exec();

    const QAbstractButton* clicked = box.clickedButton();
    // With no duplicates, the accept button returns false (import every row), because there is
    // nothing to skip.
    if (clicked == accept_button) return has_duplicates;
    // This pointer is null when there are no duplicates. Checking it first keeps a null clicked
    // button from matching it.
    if (all_rows_button && clicked == all_rows_button) return false;
    return std::nullopt;
}

}  // namespace lorvan
