#pragma once
// The application's only top-level window: the Welcome, "Keys and Values" and
// "Notes and Events" tabs, the File, Security and Help menus, the status footer
// and the window's timers, and every flow that changes the security state or
// the database file.
//
// One class behind this header, in three files:
//   main_window.cpp           construction, menus, help texts, status footer,
//                             message boxes
//   main_window_security.cpp  set-up, unlock, lock, password change, backup
//                             reminder, closing
//   main_window_files.cpp     backup, naming, restore, reset

#include <QMainWindow>
#include <QString>

#include <filesystem>
#include <optional>

#include "ui/data_tab.h"
#include "ui/notes_events_tab.h"

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;

namespace lorvan {

class Database;
class HealthIndicator;
class LorvanService;
class NotesEventsService;
class SecurityService;
class WelcomeTab;

// Period of the footer's database health check.
inline constexpr int DATABASE_HEALTH_INTERVAL_MS = 60000;
// Pause between a successful set-up or unlock and the switch to "Keys and Values",
// so that the user sees the padlock open first.
inline constexpr int LOGIN_TRANSITION_DELAY_MS = 1200;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(Database& database, SecurityService& security, LorvanService& lorvan_service,
               NotesEventsService& notes_events_service, QWidget* parent = nullptr);

    // Frame and help texts.
    void _configure_menu_bar();
    void _show_text_file(const QString& title, const std::filesystem::path& file_path);
    void _show_about_if_password_not_configured();

    // Status footer.
    void _create_status_footer();
    void _show_status_message(const QString& message, int timeout_ms = 5000);
    void _clear_status_message();
    void _handle_data_status_message(const QString& message);
    void _refresh_database_status();

    // Security flows.
    void _refresh_security_actions(bool require_data_filter = false);
    void _handle_password_action();
    void _handle_welcome_security_action();
    void _open_data_tab_after_unlock();
    void _lock_security();
    void _handle_change_password();
    void _offer_backup_if_overdue();

    // Backup and naming.
    void _handle_backup_database();
    void _handle_name_database();

    // Restore and reset.
    void _handle_restore_database();
    void _restore_database(const QString& selected_path, const QString& source_password);
    void _handle_reset_database();
    void _reset_database();

    Database& database;
    SecurityService& security;
    QMenu* file_menu = nullptr;
    QAction* backup_database_action = nullptr;
    QAction* restore_database_action = nullptr;
    QAction* reset_database_action = nullptr;
    QAction* name_database_action = nullptr;
    QAction* password_action = nullptr;
    QAction* change_password_action = nullptr;
    QAction* lock_action = nullptr;
    QMenu* help_menu = nullptr;
    QAction* how_to_use_action = nullptr;
    QAction* changes_action = nullptr;
    QAction* about_action = nullptr;
    QTimer* status_message_timer = nullptr;
    QTimer* login_transition_timer = nullptr;
    QTimer* database_health_timer = nullptr;
    QTabWidget* tabs = nullptr;
    WelcomeTab* welcome_tab = nullptr;
    DataTab* data_tab = nullptr;
    int welcome_tab_index = -1;
    int data_tab_index = -1;
    NotesEventsTab* notes_events_tab = nullptr;
    int notes_events_tab_index = -1;
    HealthIndicator* database_health_dot = nullptr;
    QLabel* database_status_label = nullptr;
    QLabel* last_backup_label = nullptr;
    QLabel* operation_status_label = nullptr;
    QLabel* version_label = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // When a flow failed after the store was locked, the data it had shown must
    // not stay on screen: empty both data tabs and bring actions, tabs and the
    // Welcome tab in line with the locked state.
    void _clear_data_views_if_locked();
    // One-button boxes with the window as parent. Texts often carry names the
    // user typed, paths and error texts, so they are always plain text.
    void _information(const QString& title, const QString& text);
    void _warning(const QString& title, const QString& text);
    void _critical(const QString& title, const QString& text);
    // The paragraphs a result box adds when a conversion of an older-format file had to leave
    // notes out or clear their statuses; `kept_in` names the file that still holds them.
    static QString _conversion_notices(int notes_left, int statuses_cleared, const QString& kept_in);
};

}  // namespace lorvan
