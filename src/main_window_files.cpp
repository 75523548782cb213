// Backup, naming, restore and reset: the flows that change the database file.

#include "main_window.h"

#include "app_paths.h"
#include "errors.h"
#include "file_ops.h"
#include "security_service.h"
#include "sql_connection.h"
#include "sqlite_helper.h"
#include "ui/database_name_dialog.h"
#include "ui/password_dialog.h"
#include "ui/welcome_tab.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <optional>

namespace lorvan {

namespace {

// Two entries joined by ;;: .db files are listed first so the dialogs open on them, and All Files
// admits backups with any other suffix.
const QString DATABASE_FILE_FILTER = QStringLiteral("SQLite Database (*.db);;All Files (*)");

// Reads what() as UTF-8 for the message boxes.
QString error_text(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

void MainWindow::_handle_backup_database() {
    // A store that is not unlocked refuses before any dialog appears, and the actions are then
    // re-synced with the real state.
    if (!security.is_unlocked()) {
        _warning(QStringLiteral("Unlock Required"),
                 QStringLiteral("Unlock the database before creating a backup."));
        _refresh_security_actions();
        return;
    }

    // Default file name: the database's stem under SuffixRule::FirstCharOnly, then _backup_ and
    // the local time as year-month-day_hourminutesecond, then .db, placed beside the database
    // file.
    const QString timestamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    const std::filesystem::path database_path = database.path();
    const QString default_name = file_ops::stem(database_path, file_ops::SuffixRule::FirstCharOnly) +
                                 QStringLiteral("_backup_") + timestamp + QStringLiteral(".db");
    const std::filesystem::path default_path = database_path.parent_path() / file_ops::to_path(default_name);

    const QString chosen = QFileDialog::getSaveFileName(
        this, QStringLiteral("Backup Database"), file_ops::to_qstring(default_path), DATABASE_FILE_FILTER);
    // An empty result means the dialog was cancelled; nothing is written.
    if (chosen.isEmpty()) return;

    std::filesystem::path backup_path;
    try {
        // The path returned by backup, not the chosen one, is what the messages show.
        backup_path = database.backup(file_ops::to_path(chosen));
    } catch (const OsError& error) {
        _refresh_database_status();
        _critical(QStringLiteral("Database Backup Failed"),
                  QStringLiteral("The database could not be backed up:\n\n") + error_text(error));
        return;
    } catch (const InvalidArgument& error) {
        _refresh_database_status();
        _critical(QStringLiteral("Database Backup Failed"),
                  QStringLiteral("The database could not be backed up:\n\n") + error_text(error));
        return;
    } catch (const sqlcipher::Error& error) {
        _refresh_database_status();
        _critical(QStringLiteral("Database Backup Failed"),
                  QStringLiteral("The database could not be backed up:\n\n") + error_text(error));
        return;
    }

    const QString shown_path = file_ops::to_qstring(backup_path);
    // Recorded only after the file is written: if storing the time fails, the backup still exists,
    // so the user is told it was saved and that only Last Backup could not be updated.
    try {
        database.record_successful_backup();
    } catch (const sqlcipher::Error& error) {
        _refresh_database_status();
        welcome_tab->refresh();
        _show_status_message(QStringLiteral("Database backup saved, but Last Backup could not be updated."),
                             8000);
        _warning(QStringLiteral("Last Backup Update Failed"),
                 QStringLiteral("The database backup was saved successfully to:\n\n") + shown_path +
                     QStringLiteral("\n\nHowever, the Last Backup date and time could not be stored:\n\n") +
                     error_text(error));
        return;
    }

    // Footer and Welcome tab are refreshed before the modal box opens, so the new Last Backup time
    // is already visible behind it.
    _refresh_database_status();
    welcome_tab->refresh();
    _show_status_message(QStringLiteral("Database backup saved: ") + shown_path, 8000);
    _information(QStringLiteral("Database Backup Complete"),
                 QStringLiteral("The database backup was saved to:\n\n") + shown_path);
}

void MainWindow::_handle_name_database() {
    // The dialog starts from the current display name and file name; cancelling changes nothing.
    DatabaseNameDialog dialog(database.display_name(), file_ops::to_qstring(database.path().filename()),
                              this);
    if (dialog.exec() != QDialog::Accepted) return;

    // Taken before the update, which may move the file; both sides of the later comparison are
    // resolved, so two spellings of one location do not count as a move.
    const std::filesystem::path previous_path = file_ops::resolve(database.path());
    std::filesystem::path new_path;
    try {
        // update_identity gets a callback that passes the path it receives to
        // remember_active_database.
        new_path = database.update_identity(
            dialog.database_name(), dialog.rename_file() ? RenameFile::Yes : RenameFile::No,
            [](const std::filesystem::path& path) { remember_active_database(path); });
    } catch (const OsError& error) {
        _critical(QStringLiteral("Database Naming Failed"),
                  QStringLiteral("The database name could not be changed.\n\n") + error_text(error));
        return;
    } catch (const InvalidArgument& error) {
        _critical(QStringLiteral("Database Naming Failed"),
                  QStringLiteral("The database name could not be changed.\n\n") + error_text(error));
        return;
    } catch (const RuntimeError& error) {
        _critical(QStringLiteral("Database Naming Failed"),
                  QStringLiteral("The database name could not be changed.\n\n") + error_text(error));
        return;
    } catch (const sqlcipher::Error& error) {
        _critical(QStringLiteral("Database Naming Failed"),
                  QStringLiteral("The database name could not be changed.\n\n") + error_text(error));
        return;
    }

    welcome_tab->refresh();
    _refresh_database_status();
    // A move is reported only when the resolved paths differ; when they are equal the message
    // names just the database.
    const bool file_moved = file_ops::resolve(new_path) != previous_path;
    const QString name = database.display_name();
    QString message = QStringLiteral("Database named \"") + name + QStringLiteral("\".");
    if (file_moved) {
        message +=
            QStringLiteral("\n\nDatabase file renamed to:\n") + file_ops::to_qstring(new_path.filename());
    }
    _show_status_message(QStringLiteral("Database name updated: ") + name, 8000);
    _information(QStringLiteral("Database Name Updated"), message);
}

void MainWindow::_handle_restore_database() {
    // Refused only for a configured, locked store; a store without a password can be replaced
    // without unlocking.
    if (security.is_configured() && !security.is_unlocked()) {
        _warning(
            QStringLiteral("Unlock Required"),
            QStringLiteral("Unlock the current database before restoring a backup so Lorvan can create a "
                           "verified safety backup first."));
        return;
    }

    // Order of steps: pick a file, confirm, give the backup's password, then restore; cancelling
    // at any step leaves everything as it was.
    const QString selected = QFileDialog::getOpenFileName(this, QStringLiteral("Restore Database"),
                                                          file_ops::to_qstring(database.path().parent_path()),
                                                          DATABASE_FILE_FILTER);
    if (selected.isEmpty()) return;

    QMessageBox confirmation(this);
    confirmation.setIcon(QMessageBox::Warning);
    confirmation.setWindowTitle(QStringLiteral("Restore Database"));
    confirmation.setText(QStringLiteral("Replace the current database?"));
    confirmation.setInformativeText(
        QStringLiteral("The selected backup will replace all current data and password settings. Lorvan will "
                       "first create a safety backup of the current database."));
    QPushButton* restore_button =
        confirmation.addButton(QStringLiteral("Restore Database"), QMessageBox::DestructiveRole);
    QPushButton* cancel_button = confirmation.addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so Enter or Esc never restores; only a
    // click on the restore button goes on, as any other close leaves clickedButton unequal to it.
    confirmation.setDefaultButton(cancel_button);
    confirmation.setEscapeButton(cancel_button);
    confirmation.exec();
    if (confirmation.clickedButton() != restore_button) return;

    PasswordDialog password_dialog(
        false, this,
        PasswordDialogTexts{.title = QStringLiteral("Backup Password"),
                            .message = QStringLiteral("Enter the password belonging to the selected backup. "
                                                      "Lorvan will validate it before replacing any data.")});
    if (password_dialog.exec() != QDialog::Accepted) return;

    _restore_database(selected, password_dialog.password());
}

// Every failure path first empties the data views if the store ended up locked, then reports; a
// wrong backup password gets a warning with only the error's own text, the other listed kinds the
// critical box with the lead sentence.
void MainWindow::_restore_database(const QString& selected_path, const QString& source_password) {
    const QString lead = QStringLiteral("The database could not be restored:\n\n");
    std::optional<std::filesystem::path> safety_backup;
    try {
        safety_backup = security.restore_backup(file_ops::to_path(selected_path), source_password);
    } catch (const InvalidPasswordError& error) {
        _clear_data_views_if_locked();
        _warning(QStringLiteral("Backup Password Incorrect"), error_text(error));
        return;
    } catch (const SecurityError& error) {
        _clear_data_views_if_locked();
        _critical(QStringLiteral("Database Restore Failed"), lead + error_text(error));
        return;
    } catch (const OsError& error) {
        _clear_data_views_if_locked();
        _critical(QStringLiteral("Database Restore Failed"), lead + error_text(error));
        return;
    } catch (const InvalidArgument& error) {
        _clear_data_views_if_locked();
        _critical(QStringLiteral("Database Restore Failed"), lead + error_text(error));
        return;
    } catch (const sqlcipher::Error& error) {
        _clear_data_views_if_locked();
        _critical(QStringLiteral("Database Restore Failed"), lead + error_text(error));
        return;
    } catch (...) {
        // Not a failure this flow reports itself; still, nothing may stay on
        // screen if the store ended up locked.
        _clear_data_views_if_locked();
        throw;
    }

    // After success the store is locked explicitly and both data tabs are emptied, so the user
    // must unlock with the restored database's password.
    security.lock();
    data_tab->reset_view();
    notes_events_tab->reset_view();
    _refresh_security_actions();
    welcome_tab->refresh();
    _show_status_message(
        QStringLiteral("Database restored successfully. Unlock it using the restored database password."),
        8000);
    QString message = QStringLiteral("The database was restored successfully.");
    // No safety backup path is shown when restore_backup returns none.
    if (safety_backup.has_value()) {
        message += QStringLiteral("\n\nSafety backup of the previous database:\n") +
                   file_ops::to_qstring(*safety_backup);
    }
    // The appended notices come from the counts the security service kept from this restore,
    // naming the selected backup as the file that still holds what was left out.
    message +=
        _conversion_notices(security.last_restore_notes_left(), security.last_restore_statuses_cleared(),
                            QStringLiteral("the selected backup"));
    _information(QStringLiteral("Database Restore Complete"), message);
    // Queued, so it runs after this slot returns: a restored backup without a configured password
    // opens the about and terms text.
    QTimer::singleShot(0, this, [this] { _show_about_if_password_not_configured(); });
}

void MainWindow::_handle_reset_database() {
    // Same confirmation pattern as restore: Cancel is default and escape, and only the destructive
    // button leads to _reset_database.
    QMessageBox confirmation(this);
    confirmation.setIcon(QMessageBox::Warning);
    confirmation.setWindowTitle(QStringLiteral("Reset Database"));
    confirmation.setText(QStringLiteral("Reset the database?"));
    confirmation.setInformativeText(
        QStringLiteral("This will permanently delete all stored data and reset the encryption password. This "
                       "action cannot be undone."));
    QPushButton* reset_button =
        confirmation.addButton(QStringLiteral("Reset Database"), QMessageBox::DestructiveRole);
    QPushButton* cancel_button = confirmation.addButton(QMessageBox::Cancel);
    confirmation.setDefaultButton(cancel_button);
    confirmation.setEscapeButton(cancel_button);
    confirmation.exec();
    if (confirmation.clickedButton() == reset_button) _reset_database();
}

void MainWindow::_reset_database() {
    const QString lead = QStringLiteral("The database could not be reset:\n\n");
    try {
        // The store is locked before the file is reset; if either step throws, the views are
        // emptied only when the store did end up locked, and an unlisted exception is passed on
        // after that.
        security.lock();
        database.reset();
    } catch (const OsError& error) {
        _clear_data_views_if_locked();
        _critical(QStringLiteral("Database Reset Failed"), lead + error_text(error));
        return;
    } catch (const RuntimeError& error) {
        _clear_data_views_if_locked();
        _critical(QStringLiteral("Database Reset Failed"), lead + error_text(error));
        return;
    } catch (const sqlcipher::Error& error) {
        _clear_data_views_if_locked();
        _critical(QStringLiteral("Database Reset Failed"), lead + error_text(error));
        return;
    } catch (...) {
        _clear_data_views_if_locked();
        throw;
    }

    // No second lock here: the store was locked before the reset, so only the views, actions and
    // Welcome tab are brought in line.
    data_tab->reset_view();
    notes_events_tab->reset_view();
    _refresh_security_actions();
    welcome_tab->refresh();
    _show_status_message(
        QStringLiteral("Database reset successfully. All data and password settings were removed."), 8000);
    // Queued like after a restore, so the about text appears once this slot returns if the reset
    // store has no password configured.
    QTimer::singleShot(0, this, [this] { _show_about_if_password_not_configured(); });
}

void MainWindow::_clear_data_views_if_locked() {
    // A no-op while unlocked: a failure that left the store open keeps its data on screen;
    // otherwise both tabs are emptied and the actions and Welcome tab follow the locked state.
    if (security.is_unlocked()) return;
    data_tab->reset_view();
    notes_events_tab->reset_view();
    _refresh_security_actions();
    welcome_tab->refresh();
}

}  // namespace lorvan
