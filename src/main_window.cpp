// Construction, menus, help texts and the status footer of the main window.

#include "main_window.h"

#include "app_info.h"
#include "app_paths.h"
#include "file_ops.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "ui/elided_label.h"
#include "ui/health_indicator.h"
#include "ui/text_file_dialog.h"
#include "ui/welcome_tab.h"
#include "version.h"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSizePolicy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

namespace lorvan {

// Builds the frame, menus, footer, timers and tabs in that order, then brings the security actions
// in line with the store and starts the health check. The footer exists before any timer is
// started, because the timer slots write into its labels.
MainWindow::MainWindow(Database& database, SecurityService& security, LorvanService& lorvan_service,
                       NotesEventsService& notes_events_service, QWidget* parent)
    : QMainWindow(parent), database(database), security(security) {
    setWindowTitle(APP_NAME + QStringLiteral(" - ") + lorvan::version_label());
    resize(1280, 900);
    // Repeats, for this bar, the application-wide choice made in main before the application
    // object existed: the menus stay inside the window.
    _configure_menu_bar();

    // The help lambdas below copy this path when they are created, so each keeps its own copy of
    // the directory.
    const std::filesystem::path& source_directory = app_paths().SOURCE_DIRECTORY;

    file_menu = menuBar()->addMenu(QStringLiteral("&File"));
    backup_database_action = file_menu->addAction(QStringLiteral("&Backup Database..."));
    connect(backup_database_action, &QAction::triggered, this, [this] { _handle_backup_database(); });
    restore_database_action = file_menu->addAction(QStringLiteral("&Restore Database..."));
    connect(restore_database_action, &QAction::triggered, this, [this] { _handle_restore_database(); });
    reset_database_action = file_menu->addAction(QStringLiteral("&Reset Database..."));
    connect(reset_database_action, &QAction::triggered, this, [this] { _handle_reset_database(); });
    name_database_action = file_menu->addAction(QStringLiteral("&Name Database..."));
    connect(name_database_action, &QAction::triggered, this, [this] { _handle_name_database(); });
    file_menu->addSeparator();
    QAction* exit_action = file_menu->addAction(QStringLiteral("E&xit"));
    // close() sends a close event, so Exit takes the same closeEvent path as closing the window.
    connect(exit_action, &QAction::triggered, this, [this] { close(); });

    QMenu* security_menu = menuBar()->addMenu(QStringLiteral("&Security"));
    password_action = security_menu->addAction(QString());
    connect(password_action, &QAction::triggered, this, [this] { _handle_password_action(); });
    change_password_action = security_menu->addAction(QStringLiteral("&Change Password..."));
    connect(change_password_action, &QAction::triggered, this, [this] { _handle_change_password(); });
    lock_action = security_menu->addAction(QStringLiteral("&Lock"));
    connect(lock_action, &QAction::triggered, this, [this] { _lock_security(); });

    help_menu = menuBar()->addMenu(QStringLiteral("&Help"));
    how_to_use_action = help_menu->addAction(QStringLiteral("&How to Use..."));
    // _show_text_file runs the dialog modally, so the window is blocked until the text is closed.
    connect(how_to_use_action, &QAction::triggered, this, [this, source_directory] {
        _show_text_file(QStringLiteral("Lorvan - How to Use"), source_directory / "instructions.txt");
    });
    changes_action = help_menu->addAction(QStringLiteral("&Features..."));
    connect(changes_action, &QAction::triggered, this, [this, source_directory] {
        _show_text_file(QStringLiteral("Lorvan - Features"), source_directory / "changes.txt");
    });
    help_menu->addSeparator();
    about_action = help_menu->addAction(QStringLiteral("&About..."));
    connect(about_action, &QAction::triggered, this, [this, source_directory] {
        _show_text_file(QStringLiteral("Lorvan - About and Terms"), source_directory / "about.txt");
    });

    _create_status_footer();

    // Single-shot: each _show_status_message restarts it with that message's own timeout, and its
    // one expiry clears the message.
    status_message_timer = new QTimer(this);
    status_message_timer->setSingleShot(true);
    connect(status_message_timer, &QTimer::timeout, this, [this] { _clear_status_message(); });

    // Fires once, LOGIN_TRANSITION_DELAY_MS (1200 ms) after each start, and only then calls
    // _open_data_tab_after_unlock; this constructor connects it but does not start it.
    login_transition_timer = new QTimer(this);
    login_transition_timer->setSingleShot(true);
    login_transition_timer->setInterval(LOGIN_TRANSITION_DELAY_MS);
    connect(login_transition_timer, &QTimer::timeout, this, [this] { _open_data_tab_after_unlock(); });

    // Repeating, not single-shot: every 60000 ms, one minute, the footer re-reads the database
    // health and security state.
    database_health_timer = new QTimer(this);
    database_health_timer->setInterval(DATABASE_HEALTH_INTERVAL_MS);
    connect(database_health_timer, &QTimer::timeout, this, [this] { _refresh_database_status(); });

    // Tabs and pages start without a parent; addTab and setCentralWidget place them in the
    // window's widget tree, which then owns and deletes them.
    tabs = new QTabWidget();
    welcome_tab = new WelcomeTab(database, security);
    connect(welcome_tab->security_button, &QPushButton::clicked, this,
            [this] { _handle_welcome_security_action(); });
    data_tab = new DataTab(lorvan_service);
    // Both data tabs send their messages to the same handler, so a change made in either also
    // refreshes the Welcome tab and the footer at once instead of at the next health tick.
    connect(data_tab, &DataTab::status_message, this,
            [this](const QString& message) { _handle_data_status_message(message); });
    // addTab on an empty tab widget gives 0, then 1, then 2: Welcome is 0, Keys and Values 1,
    // Notes and Events 2.
    welcome_tab_index = tabs->addTab(welcome_tab, QStringLiteral("Welcome"));
    data_tab_index = tabs->addTab(data_tab, QStringLiteral("Keys and Values"));
    notes_events_tab = new NotesEventsTab(notes_events_service);
    connect(notes_events_tab, &NotesEventsTab::status_message, this,
            [this](const QString& message) { _handle_data_status_message(message); });
    notes_events_tab_index = tabs->addTab(notes_events_tab, QStringLiteral("Notes and Events"));
    setCentralWidget(tabs);

    _refresh_security_actions();
    // The timer's first tick comes a full interval after this start, not immediately.
    database_health_timer->start();
    // Queued so that it runs once the event loop is up, over the shown window.
    QTimer::singleShot(0, this, [this] { _show_about_if_password_not_configured(); });
}

void MainWindow::_configure_menu_bar() { menuBar()->setNativeMenuBar(false); }

// The dialog lives on the stack for the duration of exec and is destroyed when it returns.
void MainWindow::_show_text_file(const QString& title, const std::filesystem::path& file_path) {
    TextFileDialog dialog(title, file_path, this);
    dialog.exec();
}

// Runs at start-up and, queued, after a restore or reset; it shows the about and terms text only
// while the store has no password configured.
void MainWindow::_show_about_if_password_not_configured() {
    if (security.is_configured()) return;
    _show_text_file(QStringLiteral("Lorvan - About and Terms"), app_paths().SOURCE_DIRECTORY / "about.txt");
}

// Lays out, left to right, the health dot, status line, last-backup text, operation message and
// version; only the operation message has stretch 1, so it takes the spare width.
void MainWindow::_create_status_footer() {
    auto* footer = new QWidget();
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    database_health_dot = new HealthIndicator();
    layout->addWidget(database_health_dot, 0, Qt::AlignVCenter);

    // The status line, the last-backup text and operation messages carry names
    // the user typed and texts read from the database: never let Qt take them
    // for rich text.
    database_status_label = new QLabel();
    database_status_label->setTextFormat(Qt::PlainText);
    layout->addWidget(database_status_label);

    last_backup_label = new QLabel();
    last_backup_label->setTextFormat(Qt::PlainText);
    layout->addWidget(last_backup_label);

    // A message wider than its place shows its start; the tool tip has it whole.
    operation_status_label = new ElidedLabel();
    operation_status_label->setTextFormat(Qt::PlainText);
    operation_status_label->setAlignment(Qt::AlignCenter);
    operation_status_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(operation_status_label, 1);

    version_label = new QLabel(footer_label());
    version_label->setToolTip(QStringLiteral("Lorvan copyright and application version"));
    layout->addWidget(version_label);

    statusBar()->addPermanentWidget(footer, 1);
}

// Stopping the timer first keeps an older message's expiry from clearing a newer one: a 5000 ms
// message replaced after 3 s by an 8000 ms one stays the full 8 s. A timeout of 0 or less leaves
// the message until the next replaces it.
void MainWindow::_show_status_message(const QString& message, int timeout_ms) {
    operation_status_label->setText(message);
    operation_status_label->setToolTip(message);
    status_message_timer->stop();
    if (timeout_ms > 0) status_message_timer->start(timeout_ms);
}

void MainWindow::_clear_status_message() {
    // The tool tip is cleared too, so hovering the empty place shows no old text.
    operation_status_label->clear();
    operation_status_label->setToolTip(QString());
}

void MainWindow::_handle_data_status_message(const QString& message) {
    // Message first, then the Welcome tab, then the footer, so both reflect the change just
    // reported.
    _show_status_message(message);
    welcome_tab->refresh();
    _refresh_database_status();
}

void MainWindow::_refresh_database_status() {
    // The security word is read only when the health check passes; a failed check shows
    // Unavailable and ERROR with the red lamp whatever the lock state. With a passing check, an
    // unset password outranks the lock state.
    const auto [ok, detail] = database.check_health();
    QString security_word;
    QString health_word;
    QString lamp_color;
    if (ok) {
        if (!security.is_configured()) {
            security_word = QStringLiteral("Password not set");
        } else if (security.is_unlocked()) {
            security_word = QStringLiteral("Unlocked");
        } else {
            security_word = QStringLiteral("Locked");
        }
        health_word = QStringLiteral("OK");
        lamp_color = QStringLiteral("#00C853");
    } else {
        security_word = QStringLiteral("Unavailable");
        health_word = QStringLiteral("ERROR");
        lamp_color = QStringLiteral("#DC3545");
    }
    database_health_dot->set_color(lamp_color);

    // Only the file name goes in the line; the full resolved path is kept for the tool tip.
    const std::filesystem::path path = database.path();
    database_status_label->setText(QStringLiteral("Database: ") + database.display_name() +
                                   QStringLiteral(" | ") + file_ops::to_qstring(path.filename()) +
                                   QStringLiteral(" | ") + security_word + QStringLiteral(" | ") +
                                   health_word);

    const QString last_backup = format_database_datetime(database.last_backup_at(), QStringLiteral("Never"));
    last_backup_label->setText(QStringLiteral("Last Backup: ") + last_backup);
    last_backup_label->setToolTip(
        QStringLiteral("Date and time of the last successful backup created with File > Backup Database"));

    // Local time of this check as HH:mm:ss, for example 14:05:09, so the tool tip shows how fresh
    // the health detail is.
    const QString checked_at = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    // The dot and the status line share one tool tip: resolved path, the health check's detail,
    // then the check time, one per line.
    const QString tool_tip = file_ops::to_qstring(file_ops::resolve(path)) + QLatin1Char('\n') + detail +
                             QStringLiteral("\nLast checked: ") + checked_at;
    database_health_dot->setToolTip(tool_tip);
    database_status_label->setToolTip(tool_tip);
}

void MainWindow::_information(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MainWindow::_warning(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MainWindow::_critical(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace lorvan
