#pragma once
// Stand-ins for the two data tabs, with the interface the main window uses,
// until the real tabs exist. They hold no records; they only note how the
// window drove them, so that the window's flows can be checked.

#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <optional>

namespace lorvan {

class LorvanService;
class NotesEventsService;

class DataTabPlaceholderBase : public QWidget {
    Q_OBJECT

public:
    void refresh_data(std::optional<qint64> selected_record_id = std::nullopt, bool require_filter = false);
    void reset_view();

    int refresh_count = 0;
    int reset_count = 0;
    std::optional<bool> last_require_filter;

signals:
    void status_message(const QString& message);
};

class DataTabPlaceholder : public DataTabPlaceholderBase {
    Q_OBJECT

public:
    explicit DataTabPlaceholder(LorvanService& service);
};

class NotesEventsTabPlaceholder : public DataTabPlaceholderBase {
    Q_OBJECT

public:
    explicit NotesEventsTabPlaceholder(NotesEventsService& service);
};

}  // namespace lorvan
