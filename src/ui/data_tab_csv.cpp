// DataTab: CSV export and import of the key/value entries.

#include "data_tab.h"

#include "csv_export.h"
#include "csv_import_choice.h"
#include "errors.h"
#include "message_box.h"
#include "file_ops.h"
#include "security_service.h"
#include "sql_connection.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace lorvan {

namespace {

// Builds the import rules once, on the first call, through a function-local static set up by a
// lambda, so every import shares one object. The limits come from the header's constants, and the
// fixed messages must stay in step with them: MAX_IMPORT_FILE_BYTES is 50 × 1024 × 1024, the "50
// MB" below, and MAX_IMPORT_ROWS is the "100,000" rows.
const csv_file::ReadRules& import_rules() {
    static const csv_file::ReadRules rules = [] {
        csv_file::ReadRules r;
        r.headers = TABLE_HEADERS;
        r.max_file_bytes = MAX_IMPORT_FILE_BYTES;
        r.max_rows = MAX_IMPORT_ROWS;
        r.missing_file_prefix = QStringLiteral("The selected CSV file does not exist: ");
        r.too_large_message = QStringLiteral("The CSV file exceeds the 50 MB import limit.");
        r.empty_message = QStringLiteral("The CSV file is empty.");
        // The message appends the expected headings joined with ", " in TABLE_HEADERS order, so
        // the user can compare them against the file's first row.
        r.header_mismatch_message =
            QStringLiteral("The CSV headings do not match a Lorvan data export.\n\nExpected: ") +
            TABLE_HEADERS.join(QStringLiteral(", "));
        // The reader supplies the row number and the field count it found; the expected count is
        // TABLE_HEADERS.size(). With 11 headings, a row 7 holding 10 fields reads "CSV row 7 has
        // 10 fields; expected 11."
        r.field_count_message = [](qint64 row, qsizetype count) {
            return QStringLiteral("CSV row %1 has %2 fields; expected %3.")
                .arg(row)
                .arg(count)
                .arg(TABLE_HEADERS.size());
        };
        r.row_limit_message = QStringLiteral("The CSV file exceeds the 100,000-row import limit.");
        return r;
    }();
    return rules;
}

}  // namespace

// ----------------------------------------------------------------- export ---

QStringList DataTab::_record_csv_row(const LorvanRecord& record) {
    // The field order must match TABLE_HEADERS and the indexes used by _read_import_csv. The ID
    // goes out as decimal text in field 0, and fields 1 to 10 follow in the order the reader moves
    // back into a LorvanRecord, so an exported file reads back field for field.
    return {QString::number(record.record_id),
            record.main_category,
            record.subcategory1,
            record.subcategory2,
            record.subcategory3,
            record.key,
            record.value,
            record.notes,
            record.created,
            record.updated,
            record.status};
}

// Writes the heading row first and then one row per record, in the order given. The explicit
// close() runs inside _export_records' try, so an OsError raised while finishing the file reaches
// that handler like any write error.
void DataTab::_write_records_csv(const std::filesystem::path& export_path,
                                 const std::vector<LorvanRecord>& records) {
    csv_file::CsvWriter writer(export_path);
    writer.write_row(TABLE_HEADERS);
    for (const LorvanRecord& record : records) writer.write_row(_record_csv_row(record));
    writer.close();
}

// Walks the model's rows in view order, maps each through source_row to a record ID, and looks
// that ID up in `records`. IDs with no loaded record are skipped, so the result can be shorter
// than rowCount().
std::vector<LorvanRecord> DataTab::_visible_records() const {
    std::vector<LorvanRecord> visible;
    const DataTableModel* model = data_table->table_model();
    const int rows = model->rowCount();
    // Reserves for the full row count, which is the most this can return.
    visible.reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        if (const LorvanRecord* record = records.find(model->record_id(model->source_row(row)))) {
            visible.push_back(*record);
        }
    }
    return visible;
}

// Exports only the rows the filters leave visible. An empty set shows an information box and never
// reaches the export warning.
void DataTab::_export_visible_data() {
    const std::vector<LorvanRecord> visible = _visible_records();
    if (visible.empty()) {
        message_box::information(this, QStringLiteral("No Data to Export"),
                                 QStringLiteral("There are no visible data rows to export."));
        return;
    }
    _export_records(visible, QStringLiteral("Export Visible Data"), QStringLiteral("lorvan_visible_export"));
}

// Exports every loaded record whatever the filters show. The data comes from the in-memory
// `records`, not from a new database read.
void DataTab::_export_all_data() {
    if (records.empty()) {
        message_box::information(this, QStringLiteral("No Data to Export"),
                                 QStringLiteral("There are no database records to export."));
        return;
    }
    _export_records(records.list(), QStringLiteral("Export All Data"), QStringLiteral("lorvan_full_export"));
}

// The steps run in order: warning, then path choice, then write. No is the default button, and
// only Yes continues. Declining or cancelling the path returns with no file written and no status
// message. `count` is computed once, so the warning and the status line show the same number.
void DataTab::_export_records(const std::vector<LorvanRecord>& records_to_export, const QString& dialog_title,
                              const QString& filename_prefix) {
    const QString count = QString::number(records_to_export.size());
    const auto answer = message_box::warning(
        this, dialog_title,
        QStringLiteral("Export ") + count +
            QStringLiteral(
                " records to an unencrypted CSV file?\n\nThe exported data will be readable, including "
                "values that are masked in the grid. Store the CSV file securely."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;

    const std::optional<std::filesystem::path> export_path =
        choose_csv_export_path(this, dialog_title, filename_prefix, file_ops::SuffixRule::FirstCharOnly);
    if (!export_path) return;
    // Only OsError is handled here; any other exception from the writer passes on to the caller.
    try {
        _write_records_csv(*export_path, records_to_export);
    } catch (const OsError& error) {
        message_box::critical(this, QStringLiteral("Data Export Failed"),
                              QStringLiteral("The CSV file could not be saved:\n\n") + error.message());
        return;
    }
    // Emitted only after the write and close have returned without throwing.
    emit status_message(QStringLiteral("Exported ") + count + QStringLiteral(" rows to ") +
                        file_ops::to_qstring(*export_path) + QStringLiteral("."));
}

// ----------------------------------------------------------------- import ---

std::vector<LorvanRecord> DataTab::_read_import_csv(const std::filesystem::path& import_path) {
    // The row-number argument is ignored and the ID arrives already parsed by the reader. Fields 1
    // to 10 are moved into the record in _record_csv_row's order. Any error raised by read_file
    // passes straight on to _import_data.
    std::vector<LorvanRecord> records;
    csv_file::read_file(import_path, import_rules(), [&](qint64, qint64 id, QStringList& f) {
        records.push_back(LorvanRecord{id, std::move(f[1]), std::move(f[2]), std::move(f[3]), std::move(f[4]),
                                       std::move(f[5]), std::move(f[6]), std::move(f[7]), std::move(f[8]),
                                       std::move(f[9]), std::move(f[10])});
    });
    return records;
}

// Returns ask_import_choice's answer: no value means cancel, otherwise the skip-duplicates choice.
// The final argument is true only when the preview found at least one duplicate. For example, 40
// records with 3 duplicate indexes give "Import 40 records…" and "Duplicates detected: 3".
std::optional<bool> DataTab::_confirm_import(const ImportPreview& preview) {
    const qsizetype duplicates = static_cast<qsizetype>(preview.duplicate_indexes.size());
    const QString id_note =
        preview.preserve_ids
            ? QStringLiteral("Original record IDs will be preserved because the database is empty.")
            : QStringLiteral(
                  "New record IDs will be assigned because the database already contains records.");
    return ask_import_choice(
        this, QStringLiteral("Import Data"),
        QStringLiteral("Import %1 records from this CSV file?").arg(preview.records.size()),
        QStringLiteral("Existing database records: %1\nDuplicates detected: %2\n\n")
                .arg(preview.existing_count)
                .arg(duplicates) +
            id_note + QStringLiteral("\n\nThe CSV file is unencrypted and should be stored securely."),
        duplicates > 0);
}

// Runs in two phases, each with its own error box. Reading and previewing change nothing, so their
// failures say no database changes were made. A failed insert is reported as rolled back. An empty
// path from the dialog means the user cancelled.
void DataTab::_import_data() {
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Import Data"), QDir::homePath(),
                                                        QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    if (chosen.isEmpty()) return;
    const std::filesystem::path import_path = file_ops::expand_user(file_ops::to_path(chosen));

    const auto read_failed = [this](const QString& text) {
        message_box::critical(
            this, QStringLiteral("Data Import Failed"),
            QStringLiteral("The CSV file was not imported. No database changes were made.\n\n") + text);
    };
    std::optional<ImportPreview> preview;
    try {
        // The reader's and the preview's errors are caught family by family; an exception of any
        // other type passes on out of this slot.
        preview.emplace(service.preview_import(_read_import_csv(import_path)));
    } catch (const OsError& error) {
        return read_failed(error.message());
    } catch (const CsvFormatError& error) {
        return read_failed(error.message());
    } catch (const SecurityError& error) {
        return read_failed(error.message());
    } catch (const sqlcipher::Error& error) {
        return read_failed(error.message());
    } catch (const InvalidArgument& error) {  // text decoding and entry validation included
        return read_failed(error.message());
    }
    // A file holding only the heading row parses without error but yields no records. That case is
    // reported here and stops before the confirmation.
    if (preview->records.empty()) {
        message_box::information(this, QStringLiteral("No Data to Import"),
                                 QStringLiteral("The CSV file contains headings but no data rows."));
        return;
    }
    const std::optional<bool> skip_duplicates = _confirm_import(*preview);
    // No value means the user cancelled, so nothing is imported.
    if (!skip_duplicates) return;

    const auto insert_failed = [this](const QString& text) {
        message_box::critical(
            this, QStringLiteral("Data Import Failed"),
            QStringLiteral("The import was rolled back and no records were added.\n\n") + text);
    };
    qint64 inserted = 0;
    try {
        inserted =
            service.import_entries(*preview, *skip_duplicates ? SkipDuplicates::Yes : SkipDuplicates::No);
    } catch (const SecurityError& error) {
        return insert_failed(error.message());
    } catch (const sqlcipher::Error& error) {
        return insert_failed(error.message());
    } catch (const InvalidArgument& error) {
        return insert_failed(error.message());
    } catch (const RuntimeError& error) {
        return insert_failed(error.message());
    }
    // Every previewed record that was not inserted is counted as a skipped duplicate. For example,
    // 40 previewed and 37 inserted gives 3 skipped.
    const qint64 skipped = static_cast<qint64>(preview->records.size()) - inserted;

    // Reloads without a selection first, then empties the form, so no imported row is left
    // half-loaded into it.
    refresh_data();
    _clear_form();
    QString status = QStringLiteral("Imported %1 records from ").arg(inserted) +
                     file_ops::to_qstring(import_path) + QStringLiteral(".");
    // The skip note is added to the status line only when something was skipped; the completion
    // box always shows both counts.
    if (skipped != 0) status += QStringLiteral(" Skipped %1 duplicates.").arg(skipped);
    emit status_message(status);
    message_box::information(
        this, QStringLiteral("Data Import Complete"),
        QStringLiteral("Imported records: %1\nSkipped duplicates: %2").arg(inserted).arg(skipped));
}

}  // namespace lorvan
