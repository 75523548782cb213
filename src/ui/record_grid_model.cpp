/*
 * Implements the grid's Qt table interface over three vectors: order_ holds every source row in
 * sort order, visible_ flags each source row, and view_rows_ is order_ with the hidden rows
 * dropped, which is what rowCount and data() index into. A sort rewrites order_, a filter rewrites
 * visible_, and both end in rearrange(), which rebuilds view_rows_ under a full model reset. A
 * fill must go through begin_replace_rows, the subclass's own storage change, then
 * end_replace_rows, so the vectors are never resized while a view can read them.
 */
#include "record_grid_model.h"

#include <algorithm>
#include <numeric>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lorvan {

void release_freed_memory() {
#if defined(__GLIBC__)
    // Zero padding asks glibc to keep nothing spare at the heap's top; on other C libraries the
    // function does nothing.
    malloc_trim(0);
#endif
}

RecordGridModel::RecordGridModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

int RecordGridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children, and hidden rows are not counted.
    return parent.isValid() ? 0 : static_cast<int>(view_rows_.size());
}

int RecordGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QString RecordGridModel::display_text(const QString& text) {
    if (text.size() <= DISPLAY_TEXT_LIMIT) return text;
    qsizetype end = DISPLAY_TEXT_LIMIT;
    // With the limit of 4096, if index 4095 is a high surrogate and index 4096 its low half, end
    // drops to 4095, so the pair is left out whole rather than split; text.at(end) is in range
    // because the text is longer than the limit.
    if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) --end;
    // U+2026 is the single-character ellipsis.
    return text.left(end) + QChar(0x2026);
}

QVariant RecordGridModel::data(const QModelIndex& index, int role) const {
    // Bounds are checked first because source_row() indexes view_rows_ without a check.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    QVariant value = cell_data(source_row(index.row()), index.column(), role);
    // Only display strings are cut short; other roles, and compare_rows, still see the full text.
    if (role == Qt::DisplayRole && value.typeId() == QMetaType::QString) {
        const auto* text = static_cast<const QString*>(value.constData());
        if (text->size() > DISPLAY_TEXT_LIMIT) return display_text(*text);
    }
    return value;
}

QVariant RecordGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers_.size()) {
        return headers_.at(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecordGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

int RecordGridModel::view_row(int source_row) const {
    // A hidden row is never in view_rows_, so it is answered without the linear search below.
    if (source_row < 0 || source_row >= source_row_count() || is_hidden(source_row)) return -1;
    const auto found = std::find(view_rows_.begin(), view_rows_.end(), source_row);
    return found == view_rows_.end() ? -1 : static_cast<int>(found - view_rows_.begin());
}

void RecordGridModel::sort(int column, Qt::SortOrder order) {
    // Column -1 returns here before rearrange(), so neither the order nor the view changes.
    if (column < 0 || column >= columnCount()) return;
    if (order == Qt::AscendingOrder) {
        // order_ is sorted rather than view_rows_ so that hidden rows take their sorted place too
        // and reappear there; equal rows keep the order the previous sort left.
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int a, int b) { return compare_rows(a, b, column) < 0; });
    } else {
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int a, int b) { return compare_rows(a, b, column) > 0; });
    }
    rearrange();
}

void RecordGridModel::begin_replace_rows() { beginResetModel(); }

void RecordGridModel::end_replace_rows(int rows) {
    // A fill starts from source order: 3 rows give order_ {0, 1, 2}, all visible, and view_rows_
    // the same; an earlier sort is not reapplied.
    order_.resize(static_cast<size_t>(rows));
    std::iota(order_.begin(), order_.end(), 0);
    visible_.assign(static_cast<size_t>(rows), 1);
    view_rows_ = order_;
    endResetModel();
    // Emitted after the reset ends, so listeners already see the new row count.
    emit rows_replaced();
}

void RecordGridModel::rearrange() {
    // A reset also clears the view's selection, which is why rows_rearranged follows for the view
    // to restore it.
    beginResetModel();
    view_rows_.clear();
    for (const int row : order_) {
        if (visible_[static_cast<size_t>(row)]) view_rows_.push_back(row);
    }
    endResetModel();
    emit rows_rearranged();
}

}  // namespace lorvan
