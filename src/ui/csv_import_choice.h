#pragma once
// The question the data tabs ask before a CSV import writes anything.

#include <QString>

#include <optional>

class QWidget;

namespace lorvan {

// A warning box with `text` and `informative_text` (both plain text) and the
// buttons Cancel and, when the batch holds duplicates, "Import and Skip
// Duplicates" (the default) and "Import All Rows", otherwise "Import Data"
// (the default). Returns true to leave the duplicates out, false to import
// every row, and none when the user cancels, presses Escape or closes the box.
std::optional<bool> ask_import_choice(QWidget* parent, const QString& title, const QString& text,
                                      const QString& informative_text, bool has_duplicates);

}  // namespace lorvan
