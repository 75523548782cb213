/*
 * Counts refresh and reset calls and keeps the last require_filter flag, ignoring the service and
 * the selected record ID.
 */
#include "data_tab_placeholder.h"

namespace lorvan {

NotesEventsTabPlaceholder::NotesEventsTabPlaceholder(NotesEventsService&) {}

void NotesEventsTabPlaceholder::refresh_data(std::optional<qint64>, bool require_filter) {
    ++refresh_count;
    last_require_filter = require_filter;
}

void NotesEventsTabPlaceholder::reset_view() { ++reset_count; }

}  // namespace lorvan
