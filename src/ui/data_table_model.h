#pragma once
// The entry grid of the "Keys and Values" tab: its model over the loaded
// records and the DataTableWidget view.

#include "folded_cells.h"
#include "loaded_records.h"
#include "lorvan_service.h"
#include "record_grid_model.h"
#include "record_grid_view.h"

#include <QColor>
#include <QHash>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace lorvan {

// The text fields of an entry, for LoadedRecordList.
inline std::array<QString*, 10> record_text_fields(LorvanRecord& r) {
    return {&r.main_category, &r.subcategory1, &r.subcategory2, &r.subcategory3, &r.key,
            &r.value,         &r.notes,        &r.created,      &r.updated,      &r.status};
}

// The entries of the last load, found by ID.
using LoadedRecords = LoadedRecordList<LorvanRecord>;

class DataTableModel : public RecordGridModel {
    Q_OBJECT
public:
    // Cells of the folded filter texts, in this order.
    enum FoldedCell { Entity, MainCategory, SubCategory, SubCategory2, Key, Value, Notes, Status, CellCount };

    explicit DataTableModel(QObject* parent = nullptr);

    // Replaces every row by the records, in their order.
    void fill(const LoadedRecords& records);
    void clear_rows();

    const LorvanRecord& record(int source_row) const {
        return records_.list()[static_cast<size_t>(source_row)];
    }
    FoldedTable<CellCount>::Row folded(int source_row) const { return folded_.row(source_row); }

    int source_row_of_id(qint64 record_id) const override { return records_.position(record_id); }
    qint64 record_id(int source_row) const override { return record(source_row).record_id; }

    static bool key_should_hide_value(const QString& key);
    static QString masked_value_for_grid(const LorvanRecord& record);
    // The background of a status cell, or none for a status without colour.
    static std::optional<QColor> status_background(const QString& status);
    static QColor contrast_text_color(const QColor& background);

protected:
    QVariant cell_data(int source_row, int column, int role) const override;
    int compare_rows(int a, int b, int column) const override;

private:
    struct RowInfo {
        bool masked;
        qint8 status_color;  // index into the status colours, or -1
    };

    QString cell_text(int source_row, int column) const;

    LoadedRecords records_;
    std::vector<RowInfo> rows_;
    FoldedTable<CellCount> folded_;
};

// The grid widget: a table view whose Key, Value, Notes and Status columns
// share the width that the content-sized columns leave.
class DataTableWidget : public RecordGridView {
    Q_OBJECT
public:
    explicit DataTableWidget(QWidget* parent = nullptr);

    DataTableModel* table_model() const { return model_; }
    void resize_flexible_columns();
    // The widths of the Key, Value, Notes and Status columns for `available`
    // pixels: shares of 3, 3, 3 and 1, the last taking the remainder.
    static std::vector<int> share_flexible_width(int available);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    DataTableModel* model_;
};

}  // namespace lorvan
