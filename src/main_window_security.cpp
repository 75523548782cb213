// Set-up, unlock, lock, password change, the backup reminder and closing.

#include "main_window.h"

#include "app_info.h"
#include "errors.h"
#include "file_ops.h"
#include "security_service.h"
#include "sql_connection.h"
#include "sqlite_helper.h"
#include "ui/change_password_dialog.h"
#include "ui/lorvan_application.h"
#include "ui/password_dialog.h"
#include "ui/welcome_tab.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

namespace lorvan {

// Three cases from two flags: no password yet offers only Set Password; unlocked offers change and
// lock but not unlock; locked offers unlock and change but not lock. require_data_filter is only
// passed through to both data tabs' refresh.
void MainWindow::_refresh_security_actions(bool require_data_filter) {
    const bool configured = security.is_configured();
    const bool unlocked = security.is_unlocked();
    if (!configured) {
        password_action->setText(QStringLiteral("Set &Password..."));
        password_action->setEnabled(true);
        change_password_action->setEnabled(false);
        lock_action->setEnabled(false);
    } else if (unlocked) {
        password_action->setText(QStringLiteral("&Unlock Password..."));
        password_action->setEnabled(false);
        change_password_action->setEnabled(true);
        lock_action->setEnabled(true);
    } else {
        password_action->setText(QStringLiteral("&Unlock Password..."));
        password_action->setEnabled(true);
        // A forgotten lock is no reason to refuse a change: the store re-keys
        // with the current password and ends unlocked.
        change_password_action->setEnabled(true);
        lock_action->setEnabled(false);
    }

    // Data access follows the unlocked state alone. Naming the database is also allowed before any
    // password exists, so a new store can be named but a locked one cannot.
    const bool data_available = security.is_unlocked();
    backup_database_action->setEnabled(data_available);
    name_database_action->setEnabled(data_available || !security.is_configured());
    tabs->setTabEnabled(data_tab_index, data_available);
    tabs->setTabEnabled(notes_events_tab_index, data_available);
    if (data_available) {
        data_tab->refresh_data(std::nullopt, require_data_filter);
        notes_events_tab->refresh_data(std::nullopt, require_data_filter);
    } else {
        // While locked, a user left on either data tab is moved to the welcome tab, so the view
        // does not rest on a tab that was just disabled.
        const int current = tabs->currentIndex();
        if (current == data_tab_index || current == notes_events_tab_index) {
            tabs->setCurrentIndex(welcome_tab_index);
        }
    }
    _refresh_database_status();
}

// One dialog serves both set-up and unlock, chosen by whether a password is configured. Cancelling
// changes nothing. Each caught error shows a message and returns before the refresh below, so a
// failed attempt leaves actions, tabs and the timer as they were.
void MainWindow::_handle_password_action() {
    const bool setup_mode = !security.is_configured();
    PasswordDialog dialog(setup_mode, this);
    if (dialog.exec() != QDialog::Accepted) return;

    QString success_text;
    // Filled only by set_password, when it moved an existing file aside; its presence adds the
    // extra notice after success.
    std::optional<std::filesystem::path> previous_file;
    try {
        if (setup_mode) {
            previous_file = security.set_password(dialog.password());
            success_text = QStringLiteral("Encryption password set and unlocked.");
        } else {
            security.unlock(dialog.password());
            // A migration backup reported right after unlock means the store converted its format
            // during this unlock, so the status text says so.
            success_text = security.last_migration_backup().has_value()
                               ? QStringLiteral("Database migrated to SQLCipher and unlocked.")
                               : QStringLiteral("Encryption unlocked.");
        }
    } catch (const InvalidPasswordError&) {
        _warning(QStringLiteral("Incorrect Password"), QStringLiteral("The password is incorrect."));
        return;
    } catch (const SecurityError& error) {
        _critical(QStringLiteral("Security Error"), QString::fromUtf8(error.what()));
        return;
    } catch (const InvalidArgument& error) {
        _critical(QStringLiteral("Security Error"), QString::fromUtf8(error.what()));
        return;
    } catch (const RuntimeError& error) {
        _critical(QStringLiteral("Security Error"), QString::fromUtf8(error.what()));
        return;
    }

    // Passes true for require_data_filter, unlike the refreshes after lock and password change,
    // which use the default.
    _refresh_security_actions(true);
    welcome_tab->refresh();
    tabs->setCurrentIndex(welcome_tab_index);
    // The welcome tab is shown first and the timer is started. Lock and close both stop this
    // timer, and _open_data_tab_after_unlock rechecks the lock, so no switch to data happens once
    // the store is locked.
    login_transition_timer->start();
    _show_status_message(success_text, 5000);
    if (previous_file.has_value()) {
        // The file that lay there did not count as a database and is gone from
        // its place; the user must learn where its copy is.
        _information(QStringLiteral("Encryption Password Set"),
                     QStringLiteral("A new encrypted database replaced the previous database file.\n\n"
                                    "Safety backup of the previous database:\n") +
                         file_ops::to_qstring(*previous_file));
    }
    // Read from the store after either branch, so the notice appears whenever the store reports a
    // migration backup.
    if (security.last_migration_backup().has_value()) {
        const QString text = QStringLiteral(
                                 "The database was migrated successfully to full SQLCipher encryption.\n\n"
                                 "Safety backup in the previous format:\n") +
                             file_ops::to_qstring(*security.last_migration_backup()) +
                             _conversion_notices(security.last_migration_notes_left(),
                                                 security.last_migration_statuses_cleared(),
                                                 QStringLiteral("the safety backup"));
        _information(QStringLiteral("Database Encryption Upgraded"), text);
    }
}

// Builds the paragraphs appended to a conversion message. Each paragraph appears only for a count
// above zero, so two zeros give an empty text. Example: (2, 0, "the safety backup") gives "\n\n2
// note(s) or event(s) could not be converted and remain only in the safety backup."
QString MainWindow::_conversion_notices(int notes_left, int statuses_cleared, const QString& kept_in) {
    // What was not carried over as it was still exists only in the older
    // file; the user must know that before that file is thrown away.
    QString text;
    if (notes_left > 0) {
        text += QStringLiteral("\n\n%1 note(s) or event(s) could not be converted and remain only in %2.")
                    .arg(notes_left)
                    .arg(kept_in);
    }
    if (statuses_cleared > 0) {
        text += QStringLiteral(
                    "\n\n%1 note(s) or event(s) had a status that could not be converted and was "
                    "cleared.")
                    .arg(statuses_cleared);
    }
    return text;
}

// The welcome tab's single button toggles the state: it locks when unlocked, otherwise it opens
// the password dialog in set-up or unlock mode.
void MainWindow::_handle_welcome_security_action() {
    if (security.is_unlocked()) {
        _lock_security();
    } else {
        _handle_password_action();
    }
}

void MainWindow::_open_data_tab_after_unlock() {
    // Switches only while unlocked, so a call that arrives after a lock leaves the current tab
    // alone.
    if (security.is_unlocked()) tabs->setCurrentIndex(data_tab_index);
}

void MainWindow::_lock_security() {
    // The backup offer comes first, while the data is still readable; it returns at once if
    // already locked. Stopping the timer before locking keeps a pending switch from firing, and
    // both views are reset before the refresh disables their tabs.
    _offer_backup_if_overdue();
    login_transition_timer->stop();
    security.lock();
    data_tab->reset_view();
    notes_events_tab->reset_view();
    _refresh_security_actions();
    welcome_tab->refresh();
    _show_status_message(QStringLiteral("Encryption locked."), 5000);
}

void MainWindow::_handle_change_password() {
    ChangePasswordDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;

    // Prefixed to every failure except a wrong current password, telling the user nothing was
    // saved.
    const QString lead =
        QStringLiteral("The password could not be changed. No database changes were saved.\n\n");
    try {
        security.change_password(dialog.current_password(), dialog.new_password());
    } catch (const InvalidPasswordError&) {
        _warning(QStringLiteral("Incorrect Password"), QStringLiteral("The current password is incorrect."));
        return;
    } catch (const SecurityError& error) {
        _critical(QStringLiteral("Password Change Failed"), lead + QString::fromUtf8(error.what()));
        return;
    } catch (const InvalidArgument& error) {
        _critical(QStringLiteral("Password Change Failed"), lead + QString::fromUtf8(error.what()));
        return;
    } catch (const RuntimeError& error) {
        _critical(QStringLiteral("Password Change Failed"), lead + QString::fromUtf8(error.what()));
        return;
    } catch (const sqlcipher::Error& error) {
        _critical(QStringLiteral("Password Change Failed"), lead + QString::fromUtf8(error.what()));
        return;
    }

    // Refreshed after success because a change made while locked leaves the store unlocked, so the
    // actions must follow.
    _refresh_security_actions();
    welcome_tab->refresh();
    _show_status_message(QStringLiteral("Encryption password changed successfully."), 8000);
    _information(QStringLiteral("Password Changed"),
                 QStringLiteral("The password was changed and the complete SQLCipher database was "
                                "re-encrypted successfully."));
}

void MainWindow::_offer_backup_if_overdue() {
    // The reminder runs inside a lock and inside the window's close. Neither may
    // be stopped by it: a failure here is reported and the caller goes on, so
    // decrypted data never stays on screen because a backup went wrong.
    try {
        // When locked there is no readable data to check or back up.
        if (!security.is_unlocked()) return;
        bool due = false;
        try {
            due = backup_reminder_is_due(database);
        } catch (const sqlcipher::Error&) {
            return;
        }
        if (!due) return;
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Backup Reminder"),
            QStringLiteral("You have not backed up the database in 14 days - there are recent changes made "
                           "within that period.  Would you like to backup now?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        // Yes is the default button; a backup started here runs before the caller goes on to lock
        // or close.
        if (answer == QMessageBox::Yes) _handle_backup_database();
    } catch (const std::exception& error) {
        LorvanApplication::report_unexpected_error(QString::fromUtf8(error.what()));
    } catch (...) {
        LorvanApplication::report_unexpected_error(QStringLiteral("Unknown error."));
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Order matters: stop the pending tab switch, offer the backup while the store may still be
    // unlocked, then let the base handler close the window.
    login_transition_timer->stop();
    _offer_backup_if_overdue();
    QMainWindow::closeEvent(event);
}

}  // namespace lorvan
