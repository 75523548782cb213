/*
 * Chooses the target file of a CSV export. It proposes a timestamped default name, runs the
 * platform save dialog, and then forces the suffix. When forcing the suffix moved the name onto an
 * existing file, it asks a separate overwrite question.
 */
#include "csv_export.h"

#include "message_box.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>

namespace lorvan {

std::optional<std::filesystem::path> choose_csv_export_path(QWidget* parent, const QString& dialog_title,
                                                            const QString& filename_prefix,
                                                            file_ops::SuffixRule suffix_rule) {
    // The stamp is taken once, when the dialog opens. Example: at 14:05:09 local time the default
    // name ends in "_140509.csv" after the date part.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    const QString default_path = QDir::homePath() + QLatin1Char('/') + filename_prefix + QLatin1Char('_') +
                                 stamp + QStringLiteral(".csv");
    const QString chosen = QFileDialog::getSaveFileName(parent, dialog_title, default_path,
                                                        QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    // An empty string is how the save dialog reports a cancel.
    if (chosen.isEmpty()) return std::nullopt;

    const std::filesystem::path expanded = file_ops::expand_user(file_ops::to_path(chosen));
    const std::filesystem::path forced =
        file_ops::force_suffix(expanded, QStringLiteral(".csv"), suffix_rule);
    // The question is asked only when forcing changed the name. An unchanged name was already
    // confirmed by the save dialog itself.
    if (forced != expanded && file_ops::exists(forced)) {
        const auto answer =
            show_message_box(parent, QMessageBox::Warning, dialog_title,
                             file_ops::to_qstring(forced.filename()) +
                                 QStringLiteral(" already exists.\nDo you want to replace it?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return std::nullopt;
    }
    return forced;
}

}  // namespace lorvan
