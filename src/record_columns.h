#pragma once
// How the text fields of both record kinds travel between a record and its
// table row. Shared by the key/value and the notes repositories.

#include "sql_connection.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>

namespace lorvan::record_columns {

// A column read into a text field: NULL becomes the empty text, numbers their
// decimal text, texts stay as stored.
QString text(const Value& value);

// A DATE or DATETIME column read into a text field. These columns have numeric
// affinity, so an imported basic date such as "00010105" is stored as the
// integer 10105; an integer below 10,000,000 is read back left-padded to eight
// digits, which restores every basic date. Larger integers already have all
// their digits. Everything else reads as text() does.
QString date_text(const Value& value);

// An optional text field written to its column: the empty text as NULL.
Value null_if_empty(const QString& text);

// Where the named columns of one result stand in its rows. A repository looks
// the names up once per result (by the row's own name rule) and then reads
// every row by position.
template <std::size_t N>
class Positions {
public:
    Positions(const Row& row, const std::array<QStringView, N>& names) {
        const Value* first = row.values().data();
        for (std::size_t i = 0; i < N; ++i) at_[i] = static_cast<std::size_t>(&row[names[i]] - first);
    }
    // The value of the `column`-th name in `row`.
    const Value& operator()(const Row& row, std::size_t column) const { return row.at(at_[column]); }

private:
    std::array<std::size_t, N> at_{};
};

}  // namespace lorvan::record_columns
