#include "data_tab_placeholder.h"

namespace lorvan {

void DataTabPlaceholderBase::refresh_data(std::optional<qint64>, bool require_filter) {
    ++refresh_count;
    last_require_filter = require_filter;
}

void DataTabPlaceholderBase::reset_view() { ++reset_count; }

DataTabPlaceholder::DataTabPlaceholder(LorvanService&) {}

NotesEventsTabPlaceholder::NotesEventsTabPlaceholder(NotesEventsService&) {}

}  // namespace lorvan
