#pragma once
// Case-folded cell texts of one grid row, computed once per fill so that a
// filter pass over 100,000 rows is only substring searches.
//
// The cells are kept end to end in one string with their boundaries; a search
// over several cells finds a text inside one cell only, never across two.

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace lorvan {

// Appends the full case folding of `text` (ICU's, through text_rules) to
// `out`. ASCII, by far the most common, is folded here directly.
void append_folded(QString& out, QStringView text);
// The folded text of `text`, white space at both ends removed first.
QString fold_filter_text(const QString& text);

template <int Cells>
class FoldedCells {
public:
    // `texts` are the cells in the order the filters address them.
    explicit FoldedCells(const std::array<QStringView, Cells>& texts) {
        qsizetype size = 0;
        for (const QStringView t : texts) size += t.size();
        folded_.reserve(size);
        for (int i = 0; i < Cells; ++i) {
            append_folded(folded_, texts[static_cast<size_t>(i)]);
            end_[static_cast<size_t>(i)] = static_cast<std::uint32_t>(folded_.size());
        }
        folded_.squeeze();
    }

    QStringView cell(int i) const {
        const std::uint32_t begin = i == 0 ? 0 : end_[static_cast<size_t>(i - 1)];
        return QStringView(folded_).mid(begin, end_[static_cast<size_t>(i)] - begin);
    }

    // `needle` (already folded) is inside cell i; an empty needle always is.
    bool cell_contains(int i, QStringView needle) const {
        return needle.isEmpty() || cell(i).contains(needle);
    }

    // `needle` lies inside one of the cells first..last.
    bool any_cell_contains(int first, int last, QStringView needle) const {
        if (needle.isEmpty()) return true;
        const qsizetype begin = first == 0 ? 0 : end_[static_cast<size_t>(first - 1)];
        const qsizetype end = end_[static_cast<size_t>(last)];
        const QStringView all(folded_);
        qsizetype from = begin;
        int cell_index = first;
        while (from < end) {
            const qsizetype found = all.mid(0, end).indexOf(needle, from);
            if (found < 0) return false;
            while (end_[static_cast<size_t>(cell_index)] <= found) ++cell_index;
            const qsizetype cell_end = end_[static_cast<size_t>(cell_index)];
            if (found + needle.size() <= cell_end) return true;
            // A later match starting in this cell would cross its end too.
            from = cell_end;
        }
        return false;
    }

private:
    QString folded_;
    std::array<std::uint32_t, Cells> end_{};
};

}  // namespace lorvan
