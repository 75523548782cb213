/*
 * Backs the notes grid by working out, in fill, everything the grid later needs for each row: the
 * deadline parsed as a date and its kind, small indexes into the status and deadline colour
 * tables, and the folded texts of the searchable columns. cell_data, cell_text and compare_rows
 * then read only these stored values and the copied record list, so painting and sorting do no
 * parsing or table search. The deadline colours are fixed against the day passed to fill and stay
 * until the next fill or clear_rows. The widget class creates the model as its child and hands it
 * to the view.
 */
#include "notes_events_table_model.h"

#include "iso_dates.h"
#include "notes_events_tab.h"

#include <QBrush>
#include <QColor>

#include <iterator>

namespace lorvan {

using namespace notes_events_tab;

namespace {

// Stored in RowInfo::deadline_colors; NoDeadlineColors is 0, so a zero index means the Deadline
// cell has no colours.
enum DeadlineColorIndex : qint8 { NoDeadlineColors, Overdue, DueToday };

// Linear search by exact, case-sensitive match, returning the table position or -1 when no entry
// matches; fill stores the result in a qint8, so the table must stay below 128 entries.
int status_colors_index(const QString& status) {
    for (size_t i = 0; i < std::size(STATUS_CELL_COLORS); ++i) {
        if (status == QLatin1String(STATUS_CELL_COLORS[i].status)) return static_cast<int>(i);
    }
    return -1;
}

qint8 deadline_colors_index(const std::optional<QDate>& deadline, const QString& status, const QDate& today) {
    // Only a note that is still to be done exactly as stored gets the colours;
    // "In Progress" shows its own status colour instead.
    if (!deadline || status != QLatin1String("Not Complete")) return NoDeadlineColors;
    // Compared by calendar day: a deadline one day before today is Overdue, the same day is
    // DueToday, and any later day gets nothing.
    if (*deadline < today) return Overdue;
    if (*deadline == today) return DueToday;
    return NoDeadlineColors;
}

// Any index other than Overdue, NoDeadlineColors included, yields the due-today pair, so every
// caller tests for NoDeadlineColors first.
const CellColors& deadline_colors_of(qint8 index) {
    return index == Overdue ? DEADLINE_OVERDUE_COLORS : DEADLINE_DUE_TODAY_COLORS;
}

}  // namespace

// ---------------------------------------------------- NotesEventsTableModel ---

NotesEventsTableModel::NotesEventsTableModel(QObject* parent)
    : RecordGridModel(NOTES_EVENTS_HEADERS, parent) {}

// Uses the same lookup as fill, so what this reports matches what the grid paints for that status.
std::optional<CellColors> NotesEventsTableModel::status_colors(const QString& status) {
    const int index = status_colors_index(status);
    if (index < 0) return std::nullopt;
    return STATUS_CELL_COLORS[index].colors;
}

std::optional<CellColors> NotesEventsTableModel::deadline_colors(const std::optional<QDate>& deadline,
                                                                 const QString& status, const QDate& today) {
    const qint8 index = deadline_colors_index(deadline, status, today);
    if (index == NoDeadlineColors) return std::nullopt;
    return deadline_colors_of(index);
}

// Copies the records rather than keeping a reference to the caller's object; the bracketing
// begin_replace_rows and end_replace_rows surround the whole rebuild of list_, rows_ and folded_.
void NotesEventsTableModel::fill(const LoadedNotesEvents& records, const QDate& today) {
    begin_replace_rows();
    records_ = records;
    // Re-read after the assignment so list_ points into records_ as it now stands; record() and
    // every sort comparison go through this pointer.
    list_ = &records_.list();
    rows_.clear();
    rows_.reserve(list_->size());
    folded_.clear();
    // First pass sums the UTF-16 lengths of the six searchable texts of every record, so folded_
    // can reserve its text storage once before any row is added.
    size_t text_size = 0;
    for (const NoteEventRecord& r : *list_) {
        for (const QString* text :
             {&r.entry_datetime, &r.main_category, &r.subcategory, &r.event_note, &r.deadline, &r.status}) {
            text_size += static_cast<size_t>(text->size());
        }
    }
    folded_.reserve(list_->size(), text_size);
    for (const NoteEventRecord& r : *list_) {
        // A deadline is read by the rule the service accepts deadlines by. A
        // text that rule refuses can only come from a file written elsewhere;
        // it is shown as it is, without colours.
        std::optional<QDate> date;
        DeadlineKind kind = DeadlineKind::None;
        // An empty deadline stays None with no date; a non-empty one becomes Date if parse_date
        // accepts it, otherwise Unreadable.
        if (!r.deadline.isEmpty()) {
            date = iso_dates::parse_date(r.deadline);
            kind = date ? DeadlineKind::Date : DeadlineKind::Unreadable;
        }
        // The six texts follow the Column order from DateTime to Status, so a folded cell sits at
        // column - FIRST_FOLDED_COLUMN.
        folded_.add_row(
            {r.entry_datetime, r.main_category, r.subcategory, r.event_note, r.deadline, r.status});
        // A deadline that did not parse stores a null QDate, which is why deadline_date is only
        // meaningful when the kind is Date.
        rows_.push_back(RowInfo{date.value_or(QDate()), kind,
                                static_cast<qint8>(status_colors_index(r.status)),
                                deadline_colors_index(date, r.status, today)});
    }
    folded_.squeeze();
    end_replace_rows(static_cast<int>(rows_.size()));
}

// Same shape as fill with no records; shrink_to_fit also hands back the row memory, and list_ is
// re-pointed after records_.clear().
void NotesEventsTableModel::clear_rows() {
    begin_replace_rows();
    records_.clear();
    list_ = &records_.list();
    rows_.clear();
    rows_.shrink_to_fit();
    folded_.clear();
    end_replace_rows(0);
}

// Returns a reference into the record, so no string is copied; Id and any column outside
// DateTime..Status get a function-local static empty string that lives for the whole program.
const QString& NotesEventsTableModel::cell_text(int source_row, int column) const {
    const NoteEventRecord& r = record(source_row);
    switch (column) {
        case DateTime:
            return r.entry_datetime;
        case MainCategory:
            return r.main_category;
        case SubCategory:
            return r.subcategory;
        case EventNote:
            return r.event_note;
        case Deadline:
            return r.deadline;
        case Status:
            return r.status;
        default: {
            static const QString none;
            return none;
        }
    }
}

// Colours come from the indexes stored by fill, not from today's date, so a change of day
// recolours nothing until the next fill.
QVariant NotesEventsTableModel::cell_data(int source_row, int column, int role) const {
    const RowInfo& row = rows_[static_cast<size_t>(source_row)];
    const auto colors = [&]() -> const CellColors* {
        if (column == Deadline && row.deadline_colors != NoDeadlineColors) {
            return &deadline_colors_of(row.deadline_colors);
        }
        // A status index of -1 means no table entry matched, so the Status cell keeps the default
        // colours.
        if (column == Status && row.status_colors >= 0) return &STATUS_CELL_COLORS[row.status_colors].colors;
        return nullptr;
    };
    switch (role) {
        case Qt::DisplayRole:
            // The ID is an integer so that the column sorts by number.
            if (column == Id) return QVariant::fromValue(record(source_row).record_id);
            return cell_text(source_row, column);
        // Only the Id column carries user data; every other column returns an empty QVariant for
        // this role.
        case Qt::UserRole:
            if (column == Id) return QVariant::fromValue(record(source_row).record_id);
            return {};
        case Qt::BackgroundRole:
            // The colour strings are parsed into a QColor on every call for a coloured cell.
            if (const CellColors* pair = colors()) return QBrush(QColor(QLatin1String(pair->background)));
            return {};
        case Qt::ForegroundRole:
            if (const CellColors* pair = colors()) return QBrush(QColor(QLatin1String(pair->foreground)));
            return {};
        case Qt::TextAlignmentRole:
            if (column == Status) return QVariant::fromValue(static_cast<int>(Qt::AlignCenter));
            return {};
        default:
            return {};
    }
}

// Returns negative, zero or positive; Id compares as numbers, so ID 9 sorts before 10, while other
// columns use QString::compare on the stored text, which is case-sensitive, so "B" sorts before
// "a".
int NotesEventsTableModel::compare_rows(int a, int b, int column) const {
    if (column == Id) {
        const qint64 x = record(a).record_id;
        const qint64 y = record(b).record_id;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return cell_text(a, column).compare(cell_text(b, column));
}

// --------------------------------------------------- NotesEventsTableWidget ---

NotesEventsTableWidget::NotesEventsTableWidget(QWidget* parent)
    : RecordGridView(parent), model_(new NotesEventsTableModel(this)) {
    // The model is parented to this widget, so the widget's lifetime bounds it.
    set_grid_model(model_);
}

}  // namespace lorvan
