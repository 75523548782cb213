#pragma once
// The table view of the data tabs' grids, over a RecordGridModel.
//
// Selection follows the record, as with table items: a sort or a filter keeps
// the selected record selected, and a record that the filters hide stays the
// selected one (invisible, but still what the form shows) until the user or
// the code selects something else. A refill drops the selection.
// item_selection_changed is emitted for changes of that selected record only,
// never for the silent re-selection after a sort or a filter.
//
// Content-sized columns measure up to a thousand rows after every filter
// pass; a record's cells never change between two fills, so the view keeps
// their measured sizes until the next fill or a change of font or style.

#include "record_grid_model.h"

#include <QTableView>

#include <optional>

namespace lorvan {

class RecordGridView : public QTableView {
    Q_OBJECT
public:
    explicit RecordGridView(QWidget* parent = nullptr);

    // Takes the model for the life of the view (not its ownership).
    void set_grid_model(RecordGridModel* model);
    RecordGridModel* grid_model() const { return model_; }

    // The selected record's source row, shown or hidden, or none.
    std::optional<int> selected_source_row() const { return selected_; }
    std::optional<qint64> selected_record_id() const;

    // Selects the record's row, hidden or not, and scrolls to it when shown.
    // Returns false (and changes nothing) when no row holds the ID.
    bool select_record(qint64 record_id);
    // No record selected afterwards.
    void clear_record_selection();

signals:
    void item_selection_changed();

protected:
    void changeEvent(QEvent* event) override;

private:
    class SizeHintCache;

    void selection_changed_by_view();
    void rows_replaced();
    void rows_rearranged();
    void select_view_row_silently(int view_row);

    RecordGridModel* model_ = nullptr;
    SizeHintCache* size_hints_ = nullptr;
    std::optional<int> selected_;
    bool restoring_ = false;
};

}  // namespace lorvan
