#pragma once
// Choosing the file of a CSV export, shared by the data tabs.

#include "file_ops.h"

#include <QString>

#include <filesystem>
#include <optional>

class QWidget;

namespace lorvan {

// Proposes `filename_prefix` + "_" + the local time ("yyyy-MM-dd_HHmmss") +
// ".csv" in the home directory, lets the user choose through the save dialog
// (whose own question guards the chosen name), expands a leading "~" and
// forces the ".csv" suffix by `suffix_rule`. When forcing the suffix changed
// the name onto a file that already exists, the dialog could not ask about
// it, so this asks (No by default). None when the user cancels or declines.
std::optional<std::filesystem::path> choose_csv_export_path(QWidget* parent, const QString& dialog_title,
                                                            const QString& filename_prefix,
                                                            file_ops::SuffixRule suffix_rule);

}  // namespace lorvan
