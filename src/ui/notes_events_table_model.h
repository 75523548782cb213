#pragma once
// The grid of the "Notes and Events" tab: its model over the loaded notes and
// the NotesEventsTableWidget view.
//
// Everything the grid shows and the filters test is worked out once per fill:
// the folded texts of the searchable cells, the deadline read as a date, and
// the colours of the Deadline and Status cells against the day of the fill.
// A filter pass is then only substring tests and date comparisons.

#include "folded_cells.h"
#include "loaded_records.h"
#include "notes_events_service.h"
#include "record_grid_model.h"
#include "record_grid_view.h"

#include <QDate>
#include <QHash>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace lorvan {

// The notes of the last load, found by ID. Their texts are not compacted:
// refresh_data has to stay within twice the time of the service's listing.
using LoadedNotesEvents = LoadedRecordList<NoteEventRecord>;

// A (background, text) colour pair of a grid cell.
struct CellColors {
    const char* background;
    const char* foreground;
};

class NotesEventsTableModel : public RecordGridModel {
    Q_OBJECT
public:
    enum Column { Id, DateTime, MainCategory, SubCategory, EventNote, Deadline, Status, ColumnCount };
    // The folded cells hold columns DateTime..Status, the ones a search covers.
    static constexpr int FIRST_FOLDED_COLUMN = DateTime;
    using Folded = FoldedTable<ColumnCount - FIRST_FOLDED_COLUMN>;

    // How a row's deadline reads as a date.
    enum class DeadlineKind : qint8 { None, Date, Unreadable };

    explicit NotesEventsTableModel(QObject* parent = nullptr);

    // Replaces every row by the records, in their order; deadline colours are
    // worked out against `today`.
    void fill(const LoadedNotesEvents& records, const QDate& today);
    void clear_rows();

    const NoteEventRecord& record(int source_row) const { return (*list_)[static_cast<size_t>(source_row)]; }
    // The folded texts of a row's searchable columns (DateTime..Status, at
    // column - FIRST_FOLDED_COLUMN), as the filters compare them.
    Folded::Row folded(int source_row) const { return folded_.row(source_row); }
    DeadlineKind deadline_kind(int source_row) const {
        return rows_[static_cast<size_t>(source_row)].deadline_kind;
    }
    // Valid only when deadline_kind is Date.
    QDate deadline_date(int source_row) const { return rows_[static_cast<size_t>(source_row)].deadline_date; }

    int source_row_of_id(qint64 record_id) const override { return records_.position(record_id); }
    qint64 record_id(int source_row) const override { return record(source_row).record_id; }

    // The colours of a Status cell: looked up exactly as stored; none for the
    // empty status and "Cancelled".
    static std::optional<CellColors> status_colors(const QString& status);
    // The colours of a Deadline cell: only a "Not Complete" note (exactly)
    // with a deadline of today or earlier has them.
    static std::optional<CellColors> deadline_colors(const std::optional<QDate>& deadline,
                                                     const QString& status, const QDate& today);

protected:
    QVariant cell_data(int source_row, int column, int role) const override;
    int compare_rows(int a, int b, int column) const override;

private:
    struct RowInfo {
        QDate deadline_date;
        DeadlineKind deadline_kind;
        qint8 status_colors;    // index into the status colour table, or -1
        qint8 deadline_colors;  // 0 none, 1 overdue, 2 due today
    };

    const QString& cell_text(int source_row, int column) const;

    LoadedNotesEvents records_;
    // records_.list(), looked up once per fill: sorting reaches it millions of times.
    const std::vector<NoteEventRecord>* list_ = &records_.list();
    std::vector<RowInfo> rows_;
    Folded folded_;
};

// The grid widget.
class NotesEventsTableWidget : public RecordGridView {
    Q_OBJECT
public:
    explicit NotesEventsTableWidget(QWidget* parent = nullptr);

    NotesEventsTableModel* table_model() const { return model_; }

private:
    NotesEventsTableModel* model_;
};

}  // namespace lorvan
