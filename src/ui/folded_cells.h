#pragma once
// Case-folded cell texts of a grid's rows, computed once per fill so that a
// filter pass over 100,000 rows is only substring searches over one block of
// memory.
//
// All rows' cells are kept end to end in one UTF-8 buffer. UTF-8 halves the
// memory of the mostly ASCII texts, and a UTF-8 needle found in UTF-8 text
// always starts and ends on whole characters, so searching the bytes gives the
// same answers as searching the characters. A search over several cells finds
// a text inside one cell only, never across two.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace lorvan {

// Appends the full case folding of `text` (ICU's, through text_rules) to
// `out` as UTF-8. ASCII, by far the most common, is folded here directly.
void append_folded_utf8(std::string& out, QStringView text);
// The folded UTF-8 text of `text`, white space at both ends removed first:
// what a filter box's text is compared as.
std::string fold_filter_text(const QString& text);

template <int Cells>
class FoldedTable {
public:
    // One row's folded cells.
    class Row {
    public:
        std::string_view cell(int i) const {
            const std::uint32_t begin = i == 0 ? 0 : ends_[static_cast<size_t>(i - 1)];
            return std::string_view(text_ + begin, ends_[static_cast<size_t>(i)] - begin);
        }

        // `needle` (already folded) is inside cell i; an empty needle always is.
        bool cell_contains(int i, std::string_view needle) const {
            return needle.empty() || find(cell(i), needle) != nullptr;
        }

        // `needle` lies inside one of the cells first..last.
        bool any_cell_contains(int first, int last, std::string_view needle) const {
            if (needle.empty()) return true;
            std::uint32_t from = first == 0 ? 0 : ends_[static_cast<size_t>(first - 1)];
            const std::uint32_t end = ends_[static_cast<size_t>(last)];
            int cell_index = first;
            while (from < end) {
                const char* found = find(std::string_view(text_ + from, end - from), needle);
                if (!found) return false;
                const auto at = static_cast<std::uint32_t>(found - text_);
                while (ends_[static_cast<size_t>(cell_index)] <= at) ++cell_index;
                const std::uint32_t cell_end = ends_[static_cast<size_t>(cell_index)];
                if (at + needle.size() <= cell_end) return true;
                // A later match starting in this cell would cross its end too.
                from = cell_end;
            }
            return false;
        }

    private:
        friend class FoldedTable;
        Row(const char* text, const std::array<std::uint32_t, Cells>& ends) : text_(text), ends_(ends) {}

        static const char* find(std::string_view haystack, std::string_view needle) {
            return static_cast<const char*>(
                memmem(haystack.data(), haystack.size(), needle.data(), needle.size()));
        }

        const char* text_;
        const std::array<std::uint32_t, Cells>& ends_;
    };

    void clear() {
        text_.clear();
        text_.shrink_to_fit();
        rows_.clear();
        rows_.shrink_to_fit();
    }

    void reserve(size_t rows, size_t bytes) {
        rows_.reserve(rows);
        text_.reserve(bytes);
    }

    // Adds a row; `texts` are its cells in the order the filters address them.
    void add_row(const std::array<QStringView, Cells>& texts) {
        RowBounds bounds;
        bounds.begin = text_.size();
        for (int i = 0; i < Cells; ++i) {
            append_folded_utf8(text_, texts[static_cast<size_t>(i)]);
            bounds.ends[static_cast<size_t>(i)] = static_cast<std::uint32_t>(text_.size() - bounds.begin);
        }
        rows_.push_back(bounds);
    }

    // Gives back the room that reserve() over-estimated.
    void squeeze() { text_.shrink_to_fit(); }

    Row row(int r) const {
        const RowBounds& bounds = rows_[static_cast<size_t>(r)];
        return Row(text_.data() + bounds.begin, bounds.ends);
    }

private:
    struct RowBounds {
        std::size_t begin = 0;                    // offset of the row's text
        std::array<std::uint32_t, Cells> ends{};  // each cell's end, from `begin`
    };

    std::string text_;
    std::vector<RowBounds> rows_;
};

}  // namespace lorvan
