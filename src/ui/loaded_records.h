#pragma once
// The records of a data tab's last load, in the order the service listed them,
// found by ID. Copies share one list, so a tab and its grid hold it once.
//
// A record type may name its text fields by a function
// `record_text_fields(Record&)` in its own namespace (pointers to the fields):
// the list then lays those texts out anew side by side (compact_record_texts),
// so that the service's freed working memory is not kept scattered between
// them. That costs about as much time as the load itself; a type without the
// function is kept as the service delivered it, and its next load reuses the
// freed memory instead.

#include "record_grid_model.h"

#include <QHash>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace lorvan {

template <class Record>
class LoadedRecordList {
public:
    LoadedRecordList() = default;
    explicit LoadedRecordList(std::vector<Record> list) {
        if constexpr (requires(Record & r) { record_text_fields(r); }) {
            if (!list.empty()) compact_record_texts(list, [](Record& r) { return record_text_fields(r); });
        }
        list_ = std::make_shared<const std::vector<Record>>(std::move(list));
        index_.reserve(static_cast<qsizetype>(list_->size()));
        for (size_t i = 0; i < list_->size(); ++i) index_.insert((*list_)[i].record_id, static_cast<int>(i));
    }

    const Record* find(qint64 record_id) const {
        const int at = position(record_id);
        return at < 0 ? nullptr : &(*list_)[static_cast<size_t>(at)];
    }
    // Position of the record in the list, or -1.
    int position(qint64 record_id) const { return index_.value(record_id, -1); }
    const std::vector<Record>& list() const {
        static const std::vector<Record> none;
        return list_ ? *list_ : none;
    }
    qsizetype size() const { return static_cast<qsizetype>(list().size()); }
    bool empty() const { return list().empty(); }
    void clear() {
        list_.reset();
        index_.clear();
    }

private:
    std::shared_ptr<const std::vector<Record>> list_;
    QHash<qint64, int> index_;
};

}  // namespace lorvan
