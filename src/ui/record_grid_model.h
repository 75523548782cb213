#pragma once
// The table model behind the data tabs' grids.
//
// A grid of 100,000 records has to fill, sort and filter fast, so the rows are
// not items: a tab's model subclass keeps its loaded records and serves their
// cells from them, and this base keeps the grid's order and which rows are
// shown. A row that the filters hide is simply left out of the rows the view
// sees; it keeps its place in the sort order and comes back where it was.
//
// Rows are addressed two ways: a source row is the position in the list the
// grid was filled with, a view row the position among the shown rows in the
// current sort order.
//
// A cell's text can be tens of millions of characters long (the CSV import
// takes fields that long), and Qt lays out the whole text of a cell each time
// it measures or paints it: seconds for a million characters. The view is
// therefore given only the start of a very long text, far more than any
// screen can show in one line, with an ellipsis after it; sorting and the
// filters' folded texts always use the full texts.

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace lorvan {

// Gives the heap pages that freed memory leaves unused back to the system.
void release_freed_memory();

// A service's listing of 100,000 records leaves its working memory (the rows
// it was read from) freed but scattered between the records' texts, where the
// allocator can give none of it back: the tab would keep about twice the
// memory its records need. This copies the texts out, frees them and the
// scattered memory, and builds them again side by side. `text_fields(record)`
// gives an array of pointers to the record's QString fields.
template <typename Record, typename TextFields>
void compact_record_texts(std::vector<Record>& records, TextFields&& text_fields) {
    std::u16string texts;
    std::vector<std::uint32_t> lengths;
    std::size_t total = 0;
    for (Record& record : records) {
        for (const QString* field : text_fields(record)) total += static_cast<std::size_t>(field->size());
    }
    texts.reserve(total);
    lengths.reserve(records.size() * text_fields(records.front()).size());
    for (Record& record : records) {
        for (QString* field : text_fields(record)) {
            lengths.push_back(static_cast<std::uint32_t>(field->size()));
            texts.append(reinterpret_cast<const char16_t*>(field->utf16()),
                         static_cast<std::size_t>(field->size()));
            *field = QString();
        }
    }
    release_freed_memory();
    std::size_t at = 0;
    std::size_t k = 0;
    for (Record& record : records) {
        for (QString* field : text_fields(record)) {
            const std::uint32_t length = lengths[k++];
            if (length > 0) *field = QString(reinterpret_cast<const QChar*>(texts.data() + at), length);
            at += length;
        }
    }
}

class RecordGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // A cell shows texts up to this many UTF-16 units whole.
    static constexpr qsizetype DISPLAY_TEXT_LIMIT = 4096;
    // What a cell shows of `text`: the text itself up to DISPLAY_TEXT_LIMIT
    // units; a longer one up to there (not splitting a character) and "…".
    static QString display_text(const QString& text);

    explicit RecordGridModel(QStringList headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The cell's data; a display text is given as display_text() of it.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Sorts every row, hidden ones included, by the column's display data
    // (stable, so equal rows keep their order). Column -1 keeps the order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Number of rows the grid was filled with, shown or not.
    int source_row_count() const { return static_cast<int>(visible_.size()); }
    int source_row(int view_row) const { return view_rows_[static_cast<size_t>(view_row)]; }
    // The view row of a source row, or -1 while it is hidden.
    int view_row(int source_row) const;
    bool is_hidden(int source_row) const { return !visible_[static_cast<size_t>(source_row)]; }
    // The source row holding `record_id`, or -1.
    virtual int source_row_of_id(qint64 record_id) const = 0;
    virtual qint64 record_id(int source_row) const = 0;

    // Shows exactly the source rows for which `shown(source_row)` is true.
    template <typename Predicate>
    void set_shown_rows(Predicate&& shown) {
        for (size_t row = 0; row < visible_.size(); ++row) visible_[row] = shown(static_cast<int>(row));
        rearrange();
    }

signals:
    // After a fill or an emptying: the old rows are gone.
    void rows_replaced();
    // After a sort or a filter: the same rows, shown or ordered differently.
    void rows_rearranged();

protected:
    // Subclasses fill their own storage between these two calls; `rows` is the
    // new number of source rows, all shown, in source order.
    void begin_replace_rows();
    void end_replace_rows(int rows);

    // The cell's data for a role, by source row.
    virtual QVariant cell_data(int source_row, int column, int role) const = 0;
    // Three-way comparison of two source rows by a column, as the grid sorts.
    virtual int compare_rows(int a, int b, int column) const = 0;

private:
    void rearrange();

    QStringList headers_;
    std::vector<int> order_;      // every source row, in sort order
    std::vector<char> visible_;   // per source row
    std::vector<int> view_rows_;  // the shown source rows, in sort order
};

}  // namespace lorvan
