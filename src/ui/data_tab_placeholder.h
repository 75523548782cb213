#pragma once
// Stand-in for the "Notes and Events" tab, with the interface the main window
// uses, until the real tab exists. It holds no records; it only notes how the
// window drove it, so that the window's flows can be checked.

#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <optional>

namespace lorvan {

class NotesEventsService;

class NotesEventsTabPlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit NotesEventsTabPlaceholder(NotesEventsService& service);

    void refresh_data(std::optional<qint64> selected_record_id = std::nullopt, bool require_filter = false);
    void reset_view();

    int refresh_count = 0;
    int reset_count = 0;
    std::optional<bool> last_require_filter;

signals:
    void status_message(const QString& message);
};

using NotesEventsTab = NotesEventsTabPlaceholder;

}  // namespace lorvan
