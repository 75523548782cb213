/*
 * Keeps the selected record in selected_ as a source row, independent of the view's selection
 * model, which model resets clear. A selection made by the user reaches selection_changed_by_view.
 * Selections the code makes itself go through select_view_row_silently, which raises restoring_ so
 * that handler ignores them. The model's rows_replaced signal drops selected_, and rows_rearranged
 * re-selects its new view row. A delegate caches cell size hints by source row so repeated column
 * measuring stays cheap.
 */
#include "record_grid_view.h"

#include <QEvent>
#include <QHash>
#include <QItemSelectionModel>
#include <QStyledItemDelegate>

namespace lorvan {

// The standard delegate, remembering each cell's size hint by source row.
class RecordGridView::SizeHintCache : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const RecordGridModel*>(index.model());
        // The key is the source row in the upper bits and the column in the low 16 bits: source
        // row 5, column 3 gives 5 × 65536 + 3 = 327683. It is keyed by source row so the cache
        // stays valid across sorts and filters, which change only view rows.
        const quint64 key = (static_cast<quint64>(model->source_row(index.row())) << 16) |
                            static_cast<quint64>(index.column());
        const auto found = sizes_.constFind(key);
        if (found != sizes_.constEnd()) return *found;
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        sizes_.insert(key, size);
        return size;
    }

    // Called on a refill and on a font or style change.
    void clear() { sizes_ = {}; }

private:
    mutable QHash<quint64, QSize> sizes_;
};

// The delegate is parented to the view and is deleted with it.
RecordGridView::RecordGridView(QWidget* parent) : QTableView(parent), size_hints_(new SizeHintCache(this)) {
    setItemDelegate(size_hints_);
}

void RecordGridView::changeEvent(QEvent* event) {
    // Either change alters the sizes a cell measures to, so the cached hints are dropped.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) size_hints_->clear();
    QTableView::changeEvent(event);
}

void RecordGridView::set_grid_model(RecordGridModel* model) {
    model_ = model;
    setModel(model);
    // Connected after setModel, which gives the view a new selection model.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selection_changed_by_view(); });
    connect(model, &RecordGridModel::rows_replaced, this, [this] { rows_replaced(); });
    connect(model, &RecordGridModel::rows_rearranged, this, [this] { rows_rearranged(); });
}

std::optional<qint64> RecordGridView::selected_record_id() const {
    // selected_ may be a hidden row; the ID is still looked up by source row.
    if (!selected_ || !model_) return std::nullopt;
    return model_->record_id(*selected_);
}

void RecordGridView::selection_changed_by_view() {
    if (restoring_) return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    std::optional<int> now;
    // The view row of the first selected row is mapped back to its source row.
    if (!rows.isEmpty()) now = model_->source_row(rows.first().row());
    selected_ = now;
    emit item_selection_changed();
}

void RecordGridView::select_view_row_silently(int view_row) {
    // While this is set, the selection changes below do not overwrite selected_ or emit.
    restoring_ = true;
    if (view_row >= 0) {
        const QModelIndex index = model_->index(view_row, 0);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selectionModel()->clearSelection();
    }
    restoring_ = false;
}

bool RecordGridView::select_record(qint64 record_id) {
    const int source = model_->source_row_of_id(record_id);
    if (source < 0) return false;
    const int view_row = model_->view_row(source);
    if (view_row >= 0) {
        // Same record: its row is only re-highlighted.
        if (selected_ == source) {
            // Already the selected record: as with items, no change is reported.
            select_view_row_silently(view_row);
        } else {
            // A different record: selectRow goes through the selection model, so
            // selection_changed_by_view stores the row and emits.
            selectRow(view_row);
        }
        scrollTo(model_->index(view_row, 0));
        return true;
    }
    // Hidden record: the visible selection is cleared silently, but selected_ still names the
    // record, so callers go on seeing it as selected.
    select_view_row_silently(-1);
    if (selected_ != source) {
        selected_ = source;
        emit item_selection_changed();
    }
    return true;
}

void RecordGridView::clear_record_selection() {
    select_view_row_silently(-1);
    if (selected_) {
        selected_.reset();
        emit item_selection_changed();
    }
}

void RecordGridView::rows_replaced() {
    // Source rows now belong to other records, so both the cached sizes and selected_ are stale.
    size_hints_->clear();
    // The model's reset has already cleared the view's selection silently.
    if (selected_) {
        selected_.reset();
        emit item_selection_changed();
    }
}

void RecordGridView::rows_rearranged() {
    // view_row gives -1 for a record now hidden, which clears the visible selection while
    // selected_ keeps the record.
    if (selected_) select_view_row_silently(model_->view_row(*selected_));
}

}  // namespace lorvan
