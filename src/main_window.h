#pragma once
// Stand-in main window: a plain window with the application's title.

#include <QMainWindow>

namespace lorvan {

class Database;
class SecurityService;
class LorvanService;
class NotesEventsService;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Database& database, SecurityService& security, LorvanService& lorvan_service,
               NotesEventsService& notes_events_service, QWidget* parent = nullptr);

private:
    Database& database_;
    SecurityService& security_;
};

}  // namespace lorvan
