/*
 * Turns the loaded records into grid cells for the "Keys and Values" tab and lays out the grid's
 * width. fill and clear_rows rebuild three parallel per-row stores inside one begin/end replace
 * pair: the record list, a RowInfo cache (masking flag and status colour index) and the folded
 * filter texts. cell_data and compare_rows read those caches by source row rather than re-testing
 * keys or statuses. Values whose key contains "password", "key" or "code" show as a fixed mask,
 * and listed statuses get a coloured, bold, centred cell with black or white text chosen by
 * contrast. The widget splits the width left by the other columns among Key, Value, Notes and
 * Status by weight.
 */
#include "data_table_model.h"

#include "data_tab.h"
#include "text_rules.h"

#include <QBrush>
#include <QFont>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>

#include <cmath>

namespace lorvan {

namespace {

// RowInfo stores an index into this table as a qint8, so the table must stay under 128 entries.
struct StatusColor {
    const char* folded_status;
    const char* background;
};

// Looked up by the trimmed, case-folded status.
constexpr StatusColor STATUS_BACKGROUND_COLORS[] = {
    {"active", "#198754"}, {"inactive", "#6C757D"},    {"review", "#FD7E14"},   {"check", "#FD7E14"},
    {"new", "#9EDCFF"},    {"in progress", "#FFC107"}, {"complete", "#198754"},
};

// The header is matched against TABLE_HEADERS by column_of, and the weight is the column's share
// of the flexible width.
struct FlexibleColumn {
    const char* header;
    int weight;
};
// The last one takes the rounding remainder.
constexpr FlexibleColumn FLEXIBLE_COLUMN_WEIGHTS[] = {{"Key", 3}, {"Value", 3}, {"Notes", 3}, {"Status", 1}};

// The mask has a fixed length, so a masked cell does not reveal how long the hidden value is.
const QString& masked_display() {
    static const QString mask = QStringLiteral("********************");
    return mask;
}
constexpr const char* MASKED_VALUE_FOREGROUND = "#FD7E14";

// Built once on first use; the words match anywhere in the key, so "monkey" and "Barcode" are
// masked too.
const QRegularExpression& sensitive_key_pattern() {
    static const QRegularExpression pattern(
        QStringLiteral("password|key|code"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Gives -1 for a header not in TABLE_HEADERS; the two helpers below cache their result on first
// call.
int column_of(const char* header) { return static_cast<int>(TABLE_HEADERS.indexOf(QLatin1String(header))); }
int value_column() {
    static const int column = column_of("Value");
    return column;
}
int status_column() {
    static const int column = column_of("Status");
    return column;
}

// Linear scan that returns the first matching entry, or -1 when no entry matches, as for an empty
// status.
int status_color_index(const QString& status) {
    const std::string folded = fold_filter_text(status);
    for (size_t i = 0; i < std::size(STATUS_BACKGROUND_COLORS); ++i) {
        if (folded == STATUS_BACKGROUND_COLORS[i].folded_status) return static_cast<int>(i);
    }
    return -1;
}

// Converts one sRGB channel to linear light: the linear segment up to 0.04045, the power curve
// above it, so 255 gives 1.0 and 0 gives 0.
double linear_channel(int value) {
    const double channel = value / 255.0;
    if (channel <= 0.04045) return channel / 12.92;
    return std::pow((channel + 0.055) / 1.055, 2.4);
}

bool ascii_contains_folded(const QString& text, QLatin1String word) {
    return text.contains(word, Qt::CaseInsensitive);
}

}  // namespace

// ----------------------------------------------------------- DataTableModel ---

DataTableModel::DataTableModel(QObject* parent) : RecordGridModel(TABLE_HEADERS, parent) {}

// Empty or ASCII-only keys take the three substring searches, and keys with any non-ASCII
// character go through the regular expression; "API_Key" matches on "key".
bool DataTableModel::key_should_hide_value(const QString& key) {
    bool ascii = true;
    for (const QChar c : key) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    // In ASCII text no letter but the ASCII ones matches the pattern's words
    // under case-insensitive matching, so a plain search says the same.
    if (ascii) {
        return ascii_contains_folded(key, QLatin1String("password")) ||
               ascii_contains_folded(key, QLatin1String("key")) ||
               ascii_contains_folded(key, QLatin1String("code"));
    }
    return sensitive_key_pattern().match(key).hasMatch();
}

QString DataTableModel::masked_value_for_grid(const LorvanRecord& record) {
    return key_should_hide_value(record.key) ? masked_display() : record.value;
}

// Gives none for any status not listed in the table.
std::optional<QColor> DataTableModel::status_background(const QString& status) {
    const int index = status_color_index(status);
    if (index < 0) return std::nullopt;
    return QColor(QLatin1String(STATUS_BACKGROUND_COLORS[index].background));
}

// Uses relative luminance and the contrast ratio of each text colour: #000000 has luminance 0, so
// white gives 21 against black's 1 and wins, and #FFFFFF gives the reverse. A tie picks black
// because the comparison is strict.
QColor DataTableModel::contrast_text_color(const QColor& background) {
    const double luminance = 0.2126 * linear_channel(background.red()) +
                             0.7152 * linear_channel(background.green()) +
                             0.0722 * linear_channel(background.blue());
    const double white_contrast = 1.05 / (luminance + 0.05);
    const double black_contrast = (luminance + 0.05) / 0.05;
    return white_contrast > black_contrast ? QColor(QStringLiteral("#FFFFFF"))
                                           : QColor(QStringLiteral("#000000"));
}

// The first pass sums the eight filtered text fields so folded_ reserves its text storage once.
// The created and updated fields are left out because they are not among the folded cells.
void DataTableModel::fill(const LoadedRecords& records) {
    begin_replace_rows();
    records_ = records;
    rows_.clear();
    rows_.reserve(records_.list().size());
    folded_.clear();
    size_t text_size = 0;
    for (const LorvanRecord& r : records_.list()) {
        text_size += static_cast<size_t>(r.main_category.size() + r.subcategory1.size() +
                                         r.subcategory2.size() + r.subcategory3.size() + r.key.size() +
                                         r.value.size() + r.notes.size() + r.status.size());
    }
    folded_.reserve(records_.list().size(), text_size);
    for (const LorvanRecord& r : records_.list()) {
        const bool masked = key_should_hide_value(r.key);
        // The folded Value cell holds the mask for hidden values, so filtering matches the
        // asterisks and not the hidden text.
        const QString& value = masked ? masked_display() : r.value;
        folded_.add_row({r.main_category, r.subcategory1, r.subcategory2, r.subcategory3, r.key, value,
                         r.notes, r.status});
        // -1 for an uncoloured status fits qint8 and is the "no colour" mark tested in cell_data.
        rows_.push_back(RowInfo{masked, static_cast<qint8>(status_color_index(r.status))});
    }
    // Releases the capacity reserved beyond what the rows used.
    folded_.squeeze();
    end_replace_rows(static_cast<int>(rows_.size()));
}

void DataTableModel::clear_rows() {
    begin_replace_rows();
    records_.clear();
    rows_.clear();
    // clear() keeps the capacity, so shrink_to_fit is needed to free the row cache after a large
    // load.
    rows_.shrink_to_fit();
    folded_.clear();
    end_replace_rows(0);
}

// Column numbers here are fixed, while cell_data finds Value and Status by header name; both must
// refer to the same columns, 6 and 10.
QString DataTableModel::cell_text(int source_row, int column) const {
    const LorvanRecord& r = record(source_row);
    switch (column) {
        case 0:
            return QString::number(r.record_id);
        case 1:
            return r.main_category;
        case 2:
            return r.subcategory1;
        case 3:
            return r.subcategory2;
        case 4:
            return r.subcategory3;
        case 5:
            return r.key;
        case 6:
            // Uses the flag cached by fill instead of testing the key again.
            return rows_[static_cast<size_t>(source_row)].masked ? masked_display() : r.value;
        case 7:
            return r.notes;
        case 8:
            return r.created;
        case 9:
            return r.updated;
        case 10:
            return r.status;
        default:
            return {};
    }
}

QVariant DataTableModel::cell_data(int source_row, int column, int role) const {
    const RowInfo& row = rows_[static_cast<size_t>(source_row)];
    switch (role) {
        case Qt::DisplayRole:
            // The ID is a number rather than text, so the view shows and handles it as an integer.
            if (column == 0) return QVariant::fromValue(static_cast<qlonglong>(record(source_row).record_id));
            return cell_text(source_row, column);
        case Qt::UserRole:
            // Only the ID column carries data in UserRole, and every other column gives an empty
            // value.
            if (column == 0) return QVariant::fromValue(static_cast<qlonglong>(record(source_row).record_id));
            return {};
        case Qt::ForegroundRole:
            // A masked value is drawn in orange and centred; a coloured status is bold and
            // centred, with a background from the table and text from contrast_text_color,
            // recomputed on each call.
            if (column == value_column() && row.masked)
                return QBrush(QColor(QLatin1String(MASKED_VALUE_FOREGROUND)));
            if (column == status_column() && row.status_color >= 0) {
                return QBrush(contrast_text_color(
                    QColor(QLatin1String(STATUS_BACKGROUND_COLORS[row.status_color].background))));
            }
            return {};
        case Qt::BackgroundRole:
            if (column == status_column() && row.status_color >= 0) {
                return QBrush(QColor(QLatin1String(STATUS_BACKGROUND_COLORS[row.status_color].background)));
            }
            return {};
        case Qt::TextAlignmentRole:
            if ((column == value_column() && row.masked) ||
                (column == status_column() && row.status_color >= 0)) {
                return QVariant::fromValue(static_cast<int>(Qt::AlignCenter));
            }
            return {};
        case Qt::FontRole:
            if (column == status_column() && row.status_color >= 0) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        default:
            return {};
    }
}

// IDs compare as numbers, so 9 sorts before 10, where text order would put "10" first. Other
// columns compare case-sensitively by code unit, and all masked values are equal because they
// share the mask.
int DataTableModel::compare_rows(int a, int b, int column) const {
    if (column == 0) {
        const qint64 x = record(a).record_id;
        const qint64 y = record(b).record_id;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return cell_text(a, column).compare(cell_text(b, column));
}

// ----------------------------------------------------------- DataTableWidget ---

DataTableWidget::DataTableWidget(QWidget* parent) : RecordGridView(parent), model_(new DataTableModel(this)) {
    // The model is parented to this widget, so it is deleted together with it.
    set_grid_model(model_);
}

void DataTableWidget::resizeEvent(QResizeEvent* event) {
    // The base handler runs first so the viewport already has its new width when the shares are
    // computed.
    RecordGridView::resizeEvent(event);
    resize_flexible_columns();
}

// For 100 pixels the weights total 10, giving 30, 30, 30 and a remainder of 10. For 25 pixels each
// share of 7.5 rounds to 8, so Status gets 25 - 24 = 1.
std::vector<int> DataTableWidget::share_flexible_width(int available) {
    int total_weight = 0;
    for (const FlexibleColumn& column : FLEXIBLE_COLUMN_WEIGHTS) total_weight += column.weight;
    std::vector<int> widths;
    int used = 0;
    for (size_t i = 0; i < std::size(FLEXIBLE_COLUMN_WEIGHTS); ++i) {
        if (i + 1 == std::size(FLEXIBLE_COLUMN_WEIGHTS)) {
            widths.push_back(available - used);
        } else {
            // Halves round to even, as the weights' shares are specified.
            const int width = static_cast<int>(std::nearbyint(
                static_cast<double>(available) * FLEXIBLE_COLUMN_WEIGHTS[i].weight / total_weight));
            widths.push_back(width);
            used += width;
        }
    }
    return widths;
}

void DataTableWidget::resize_flexible_columns() {
    QHeaderView* header = horizontalHeader();
    std::vector<int> flexible;
    int total_weight = 0;
    for (const FlexibleColumn& column : FLEXIBLE_COLUMN_WEIGHTS) {
        flexible.push_back(column_of(column.header));
        total_weight += column.weight;
    }
    int fixed_width = 0;
    // Every column that is not flexible counts at its current section size.
    for (int column = 0; column < model_->columnCount(); ++column) {
        if (std::find(flexible.begin(), flexible.end(), column) == flexible.end()) {
            fixed_width += header->sectionSize(column);
        }
    }
    // The floor of the minimum section size times the total weight keeps the shares from going to
    // zero or below when the fixed columns fill the viewport.
    const int available =
        std::max(viewport()->width() - fixed_width, header->minimumSectionSize() * total_weight);
    const std::vector<int> widths = share_flexible_width(available);
    // The header keeps a section at its minimum size, so a share of 29
    // pixels shows as 30.
    for (size_t i = 0; i < flexible.size(); ++i) header->resizeSection(flexible[i], widths[i]);
}

}  // namespace lorvan
