// NotesEventsTab: the notes-and-events CSV file, its export and its import.

#include "notes_events_tab.h"

#include "csv_export.h"
#include "csv_import_choice.h"
#include "csv_file.h"
#include "errors.h"
#include "file_ops.h"
#include "message_box.h"
#include "security_service.h"
#include "sql_connection.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace lorvan {

using namespace notes_events_tab;

namespace {

const QString EXPORT_TITLE = QStringLiteral("Export Notes and Events");
const QString IMPORT_TITLE = QStringLiteral("Import Notes and Events");

// Built once on the first call and shared afterwards. Headings must match NOTES_EVENTS_HEADERS
// exactly, and the byte and row limits come from the tab's import constants.
const csv_file::ReadRules& read_rules() {
    static const csv_file::ReadRules rules = [] {
        csv_file::ReadRules r;
        r.headers = NOTES_EVENTS_HEADERS;
        r.max_file_bytes = MAX_IMPORT_FILE_BYTES;
        r.max_rows = MAX_IMPORT_ROWS;
        r.missing_file_prefix = QStringLiteral("The CSV file does not exist: ");
        r.too_large_message = QStringLiteral("The CSV exceeds the 50 MB import limit.");
        r.empty_message = QStringLiteral("The CSV file is empty.");
        r.header_mismatch_message =
            QStringLiteral("The CSV headings do not match a Notes and Events export.");
        // Only the row number goes into the message; the field count that read_file passes is not
        // used.
        r.field_count_message = [](qint64 row, qsizetype) {
            return QStringLiteral("CSV row %1 has an unexpected field count.").arg(row);
        };
        r.row_limit_message = QStringLiteral("The CSV exceeds the 100,000-row limit.");
        return r;
    }();
    return rules;
}

}  // namespace

// ------------------------------------------------------------- the file ---

QVariantList NotesEventsTab::_record_csv_row(const NoteEventRecord& record) {
    // The ID is wrapped as a 64-bit integer so that _write_csv writes it as a number; the other
    // six values are text, in the same order as the headings.
    return {QVariant::fromValue(record.record_id),
            record.entry_datetime,
            record.main_category,
            record.subcategory,
            record.event_note,
            record.deadline,
            record.status};
}

// Writes the heading row first, then one row per record in the order given; write errors reach the
// caller, which in _export_records handles OsError.
void NotesEventsTab::_write_csv(const std::filesystem::path& path,
                                const std::vector<NoteEventRecord>& records) {
    csv_file::CsvWriter writer(path);
    writer.write_row(NOTES_EVENTS_HEADERS);
    for (const NoteEventRecord& record : records) {
        for (const QVariant& value : _record_csv_row(record)) {
            // Only the ID holds a LongLong; every other value is written as a string.
            if (value.typeId() == QMetaType::LongLong) {
                writer.write_field(value.toLongLong());
            } else {
                writer.write_field(value.toString());
            }
        }
        writer.end_row();
    }
    writer.close();
}

std::vector<NoteEventRecord> NotesEventsTab::_read_csv(const std::filesystem::path& path) {
    std::vector<NoteEventRecord> records;
    // read_file calls this once per data row with the ID it has parsed from the first field;
    // fields 1 to 6 are moved into the record in heading order.
    csv_file::read_file(path, read_rules(), [&](qint64, qint64 id, QStringList& f) {
        records.push_back(NoteEventRecord{id, std::move(f[1]), std::move(f[2]), std::move(f[3]),
                                          std::move(f[4]), std::move(f[5]), std::move(f[6])});
    });
    return records;
}

// ----------------------------------------------------------------- export ---

void NotesEventsTab::_export_visible_data() {
    // Exports only the rows the filters show, in the grid's current sort order.
    _export_records(_visible_records(), QStringLiteral("notes_events_visible"));
}

void NotesEventsTab::_export_all_data() {
    // Exports every loaded record, whatever the filters hide.
    _export_records(records.list(), QStringLiteral("notes_events_all"));
}

void NotesEventsTab::_export_records(const std::vector<NoteEventRecord>& records_to_export,
                                     const QString& filename_prefix) {
    // An empty list ends with a notice before any confirmation or file dialog is shown.
    if (records_to_export.empty()) {
        message_box::information(this, QStringLiteral("No Data to Export"),
                                 QStringLiteral("There are no records to export."));
        return;
    }
    const QString count = QString::number(records_to_export.size());
    // No is the default button, so pressing Enter does not start an unencrypted export.
    const auto answer = message_box::warning(
        this, EXPORT_TITLE,
        QStringLiteral("Export ") + count + QStringLiteral(" records to an unencrypted CSV file?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;

    const std::optional<std::filesystem::path> path =
        choose_csv_export_path(this, EXPORT_TITLE, filename_prefix, file_ops::SuffixRule::LeadingDotsIgnored);
    // An empty result means the user cancelled the file dialog.
    if (!path) return;
    // Only OsError is handled here; the status message is emitted only after the file has been
    // written.
    try {
        _write_csv(*path, records_to_export);
    } catch (const OsError& error) {
        _show_error(EXPORT_TITLE, error);
        return;
    }
    emit status_message(QStringLiteral("Exported ") + count + QStringLiteral(" rows to ") +
                        file_ops::to_qstring(*path) + QStringLiteral("."));
}

// ----------------------------------------------------------------- import ---

std::optional<bool> NotesEventsTab::_confirm_import(const NoteEventImportPreview& preview) {
    const qsizetype duplicates = static_cast<qsizetype>(preview.duplicate_indexes.size());
    // The last argument says whether the file holds any duplicates. An empty result cancels, and a
    // value tells _import_data whether to skip duplicates.
    return ask_import_choice(this, IMPORT_TITLE,
                             QStringLiteral("Import %1 records?").arg(preview.records.size()),
                             QStringLiteral("Existing records: %1\nDuplicates: %2\n\n"
                                            "This CSV is unencrypted and should be stored securely.")
                                 .arg(preview.existing_count)
                                 .arg(duplicates),
                             duplicates > 0);
}

void NotesEventsTab::_import_data() {
    const QString chosen = QFileDialog::getOpenFileName(this, IMPORT_TITLE, QDir::homePath(),
                                                        QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    // An empty name means the user cancelled the dialog.
    if (chosen.isEmpty()) return;
    const std::filesystem::path path = file_ops::expand_user(file_ops::to_path(chosen));

    std::optional<NoteEventImportPreview> preview;
    try {
        // Reading and previewing share one try, so a file error and a service error during the
        // preview are reported the same way.
        preview.emplace(service.preview_import(_read_csv(path)));
    } catch (const OsError& error) {
        return _show_error(IMPORT_TITLE, error);
    } catch (const CsvFormatError& error) {
        return _show_error(IMPORT_TITLE, error);
    } catch (const InvalidArgument& error) {  // text decoding and row validation included
        return _show_error(IMPORT_TITLE, error);
    } catch (const SecurityError& error) {
        return _show_error(IMPORT_TITLE, error);
    } catch (const sqlcipher::Error& error) {
        return _show_error(IMPORT_TITLE, error);
    }
    if (preview->records.empty()) {
        message_box::information(this, QStringLiteral("No Data to Import"),
                                 QStringLiteral("The CSV has no data rows."));
        return;
    }
    const std::optional<bool> skip = _confirm_import(*preview);
    // No answer means the user cancelled; nothing has been imported yet.
    if (!skip) return;

    qint64 imported = 0;
    try {
        imported = service.import_entries(*preview, *skip ? SkipDuplicates::Yes : SkipDuplicates::No);
    } catch (const SecurityError& error) {
        return _show_error(IMPORT_TITLE, error);
    } catch (const sqlcipher::Error& error) {
        return _show_error(IMPORT_TITLE, error);
    } catch (const InvalidArgument& error) {
        return _show_error(IMPORT_TITLE, error);
    }
    // Whatever was not imported counts as skipped: 10 rows with 7 imported gives 3 skipped.
    const qint64 skipped = static_cast<qint64>(preview->records.size()) - imported;

    // Reloaded before the messages, so the grid already shows the imported rows when they appear.
    refresh_data();
    emit status_message(
        QStringLiteral("Imported %1 notes and events; skipped %2.").arg(imported).arg(skipped));
    message_box::information(
        this, QStringLiteral("Import Complete"),
        QStringLiteral("Imported records: %1\nSkipped duplicates: %2").arg(imported).arg(skipped));
}

}  // namespace lorvan
