// The main window on a real encrypted store in a temporary data directory.
// Dialogs, file dialogs and message boxes are answered the way a person
// would: fields filled in, buttons pressed.

#include "app_paths.h"
#include "file_ops.h"
#include "legacy_fixture.h"
#include "lorvan_repository.h"
#include "lorvan_service.h"
#include "main_window.h"
#include "notes_events_repository.h"
#include "notes_events_service.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "store_fixtures.h"
#include "temp_dir.h"
#include "ui/change_password_dialog.h"
#include "ui/database_name_dialog.h"
#include "ui/health_indicator.h"
#include "ui/modal_answerer.h"
#include "ui/password_dialog.h"
#include "ui/text_file_dialog.h"
#include "ui/welcome_tab.h"
#include "version.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace lorvan {
namespace {

namespace fs = std::filesystem;
using testing::ModalAnswerer;
using testing::ScopedEnv;
using testing::TempDir;

// Every test that builds a store with a password uses PASSWORD. Change-password flows switch to
// OTHER_PASSWORD, so a later unlock shows which password is in force.
const QString PASSWORD = QStringLiteral("correct horse battery");
const QString OTHER_PASSWORD = QStringLiteral("staple 2 other pass");

// ---- answers ---------------------------------------------------------------

// Pressing OK may open a box of its own (a refusal, the file dialog's question
// before replacing a file). The answerer cannot see that box while it is still
// inside its own answer, so the press happens right after the answer returns.
void press_later(QWidget* dialog, std::function<void()> press) {
    // singleShot takes `dialog` as its context, so the press is dropped if the dialog is destroyed
    // before the loop gets to it.
    QTimer::singleShot(0, dialog, std::move(press));
}

// Clicks, on the next loop turn, the first button whose role is Accept or Yes. If there is no
// button box the ASSERT returns early; if there is no such button, ADD_FAILURE records it.
void press_accept_button(QWidget* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    for (QAbstractButton* button : buttons->buttons()) {
        const auto role = buttons->buttonRole(button);
        if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::YesRole) {
            press_later(dialog, [button] { button->click(); });
            return;
        }
    }
    ADD_FAILURE() << "no accept button";
}

// Builds an answer for a PasswordDialog. It types the password, types it again when the dialog has
// a confirm field, then accepts. Any other modal is recorded as a failure and dismissed, so the
// flow under test cannot wait forever.
ModalAnswerer::Action enter_password(const QString& password) {
    return [password](QWidget* modal) {
        auto* dialog = qobject_cast<PasswordDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "expected the password dialog";
            testing::dismiss(modal);
            return;
        }
        dialog->password_edit->setText(password);
        if (dialog->confirm_edit) dialog->confirm_edit->setText(password);
        press_accept_button(dialog);
    };
}

// Answer for ChangePasswordDialog: the current password first, then the replacement in both the
// new and the confirm fields, then accept.
ModalAnswerer::Action enter_password_change(const QString& current, const QString& replacement) {
    return [current, replacement](QWidget* modal) {
        auto* dialog = qobject_cast<ChangePasswordDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "expected the change-password dialog";
            testing::dismiss(modal);
            return;
        }
        dialog->current_password_edit->setText(current);
        dialog->new_password_edit->setText(replacement);
        dialog->confirm_password_edit->setText(replacement);
        press_accept_button(dialog);
    };
}

// Fills the naming dialog and sets the rename box before accepting, so the dialog's Save check
// sees both values.
ModalAnswerer::Action enter_name(const QString& name, bool rename_file) {
    return [name, rename_file](QWidget* modal) {
        auto* dialog = qobject_cast<DatabaseNameDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "expected the naming dialog";
            testing::dismiss(modal);
            return;
        }
        dialog->name_edit->setText(name);
        dialog->rename_file_check->setChecked(rename_file);
        press_accept_button(dialog);
    };
}

// Types the path into the file dialog's name field and presses its Save or
// Open button. The dialog reads its folder in the background and may select a
// row of it at any moment; a selected row would win over the typed name, so the
// selection is cleared in the same step as the button is pressed.
void type_file_name_and_accept(QFileDialog* dialog, const fs::path& path) {
    press_later(dialog, [dialog, path] {
        // The name field is found by its object name "fileNameEdit". If the dialog has no such
        // child, the ASSERT ends this queued call without typing anything.
        auto* name_edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name_edit, nullptr);
        for (auto* view : dialog->findChildren<QAbstractItemView*>()) {
            if (view->selectionModel()) view->selectionModel()->clearSelection();
        }
        name_edit->setText(file_ops::to_qstring(path));
        // QDialog's accept runs the file dialog's own checks.
        static_cast<QDialog*>(dialog)->accept();
    });
}

// Answer that checks the modal is a QFileDialog, then types `path` into it and accepts.
ModalAnswerer::Action choose_file(const fs::path& path) {
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "expected a file dialog";
            testing::dismiss(modal);
            return;
        }
        type_file_name_and_accept(dialog, path);
    };
}

// Records what a message box or text dialog showed beyond what the answerer
// notes, then closes it.
struct ModalDetails {
    // Starts at Qt::AutoText, so a test expecting Qt::PlainText passes only when a message box
    // actually reported that format. text_file stays empty unless a TextFileDialog was seen.
    Qt::TextFormat text_format = Qt::AutoText;
    fs::path text_file;
};

// Captures `details` by reference, so the struct must outlive the answer. Each test keeps it as a
// local declared before the action that opens the modal.
ModalAnswerer::Action inspect_and_close(ModalDetails& details) {
    return [&details](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) details.text_format = box->textFormat();
        if (auto* dialog = qobject_cast<TextFileDialog*>(modal)) details.text_file = dialog->file_path;
        testing::dismiss(modal);
    };
}

// ---- the store and the window ----------------------------------------------

class MainWindowTest : public ::testing::Test {
protected:
    // The data-directory variable points into the test's temporary folder before
    // initialize_app_paths runs, so app_paths() resolves inside it. temp_ is declared before
    // data_env_, so it already exists when this initializer reads its path.
    MainWindowTest() : data_env_(DATA_DIR_ENV, file_ops::to_qstring(temp_ / "data").toUtf8().constData()) {
        initialize_app_paths();
        file_ops::create_directories(data_dir());
    }

    // The window goes first, because it was built on references to the store and services. The
    // store is then locked if one was built.
    ~MainWindowTest() override {
        window_.reset();
        if (security_) security_->lock();
    }

    fs::path data_dir() const { return app_paths().DATA_DIRECTORY; }
    // Asks the open Database for its path, so build_store must have run first.
    fs::path database_path() const { return database_->path(); }

    // Builds the database and services in dependency order. Each service takes references to
    // objects made before it, so all of them must stay alive as long as the window that uses them.
    void build_store() {
        database_ = std::make_unique<Database>(app_paths().DATABASE_PATH);
        database_->initialize();
        security_ = std::make_unique<SecurityService>(*database_);
        lorvan_repository_ = std::make_unique<LorvanRepository>(*database_);
        lorvan_service_ = std::make_unique<LorvanService>(*lorvan_repository_, *security_);
        notes_repository_ = std::make_unique<NotesEventsRepository>(*database_);
        notes_service_ = std::make_unique<NotesEventsService>(*notes_repository_, *security_);
    }

    // A store with a password, locked, as the program finds it at start-up.
    void build_configured_store() {
        // Setting the password and then locking gives the state an earlier run would leave behind.
        build_store();
        security_->set_password(PASSWORD);
        security_->lock();
    }

    MainWindow& open_window() {
        // The window is built on the current store objects, so build_store or
        // build_configured_store must run first. settle then lets the window's queued start-up
        // work run, including the About text on a store without a password.
        window_ = std::make_unique<MainWindow>(*database_, *security_, *lorvan_service_, *notes_service_);
        settle();
        return *window_;
    }

    // Lets queued calls run (and the modals they open be answered).
    static void settle() {
        // Three passes give calls that are queued by other queued calls a chance to run. A deeper
        // chain would still be pending afterwards.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // An entry changed just now, which makes the backup reminder due.
    void add_recent_entry(const QString& key) {
        // Both timestamps are the current local time, so the entry counts as changed after any
        // backup. The key is bound as a parameter.
        database_->execute(
            QStringLiteral(
                "INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value, lv_created, "
                "lv_updated, lv_status) VALUES ('Bank', 'Login', ?, 'secret', "
                "datetime('now', 'localtime'), datetime('now', 'localtime'), 'Active')"),
            {Value(key)});
    }

    // Only the category and the text are given; every other column takes the table's default.
    void add_note(const QString& text) {
        database_->execute(
            QStringLiteral("INSERT INTO notes_events (ne_mainCategory, ne_eventNote) VALUES ('Home', ?)"),
            {Value(text)});
    }

    // Reads keys straight from the table in insertion order, through the Database rather than the
    // window.
    QStringList stored_keys() {
        QStringList keys;
        for (const Row& row :
             database_->fetch_all(QStringLiteral("SELECT lv_key FROM lorvan ORDER BY lv_ID"))) {
            keys << row.at(0).to_text();
        }
        return keys;
    }

    QString footer_status() const { return window_->database_status_label->text(); }
    QString footer_message() const { return window_->operation_status_label->text(); }
    // Every footer status begins with "Database: <display name> | ", so cases compare only what
    // follows it.
    QString footer_prefix() {
        return QStringLiteral("Database: ") + database_->display_name() + QStringLiteral(" | ");
    }

    void expect_data_tabs_enabled(bool enabled) const {
        EXPECT_EQ(window_->tabs->isTabEnabled(window_->data_tab_index), enabled);
        EXPECT_EQ(window_->tabs->isTabEnabled(window_->notes_events_tab_index), enabled);
    }

    // Whether both data grids keep their rows hidden until a filter is set.
    bool data_grids_wait_for_filter() const {
        // True when both data tabs are set to show no rows until a filter is entered.
        return window_->data_tab->_hide_grid_until_filter &&
               window_->notes_events_tab->_hide_grid_until_filter;
    }
    // Whether both data tabs hold no records.
    bool data_tabs_emptied() const {
        return window_->data_tab->records.empty() && window_->notes_events_tab->records.empty();
    }

    TempDir temp_;
    ScopedEnv data_env_;
    std::unique_ptr<Database> database_;
    std::unique_ptr<SecurityService> security_;
    std::unique_ptr<LorvanRepository> lorvan_repository_;
    std::unique_ptr<LorvanService> lorvan_service_;
    std::unique_ptr<NotesEventsRepository> notes_repository_;
    std::unique_ptr<NotesEventsService> notes_service_;
    ModalAnswerer answerer_;
    std::unique_ptr<MainWindow> window_;
};

// ---- frame ---------------------------------------------------------------

TEST_F(MainWindowTest, FirstStartShowsWelcomeDisabledDataTabsAndAboutOnce) {
    // On a store without a password, the window opens the About text by itself. The answerer
    // records which file it showed and closes it. The data tabs stay disabled, and only actions
    // that need no password are enabled.
    build_store();
    ModalDetails about;
    answerer_.then(inspect_and_close(about));
    MainWindow& window = open_window();
    settle();

    // titles() holds exactly one entry even after the extra settle, so About opened only once.
    EXPECT_EQ(answerer_.titles(), std::vector<QString>{QStringLiteral("Lorvan - About and Terms")});
    EXPECT_EQ(about.text_file, app_paths().SOURCE_DIRECTORY / "about.txt");
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Lorvan - ") + version_label());
    EXPECT_FALSE(window.menuBar()->isNativeMenuBar());

    ASSERT_EQ(window.tabs->count(), 3);
    EXPECT_EQ(window.welcome_tab_index, 0);
    EXPECT_EQ(window.data_tab_index, 1);
    EXPECT_EQ(window.notes_events_tab_index, 2);
    EXPECT_EQ(window.tabs->tabText(1), QStringLiteral("Keys and Values"));
    EXPECT_EQ(window.tabs->tabText(2), QStringLiteral("Notes and Events"));
    EXPECT_EQ(window.tabs->currentIndex(), window.welcome_tab_index);
    expect_data_tabs_enabled(false);

    EXPECT_EQ(window.password_action->text(), QStringLiteral("Set &Password..."));
    EXPECT_TRUE(window.password_action->isEnabled());
    EXPECT_FALSE(window.change_password_action->isEnabled());
    EXPECT_FALSE(window.lock_action->isEnabled());
    EXPECT_FALSE(window.backup_database_action->isEnabled());
    EXPECT_TRUE(window.name_database_action->isEnabled());
    EXPECT_TRUE(window.restore_database_action->isEnabled());
    EXPECT_TRUE(window.reset_database_action->isEnabled());
    EXPECT_TRUE(window.database_health_timer->isActive());
    EXPECT_EQ(window.database_health_timer->interval(), DATABASE_HEALTH_INTERVAL_MS);
    EXPECT_EQ(window.version_label->text(), footer_label());
}

// A configured store opens in the locked state. No About box appears, the password action reads
// "Unlock", change-password is enabled and naming is disabled.
TEST_F(MainWindowTest, ConfiguredStoreOpensLockedWithoutAbout) {
    build_configured_store();
    MainWindow& window = open_window();

    EXPECT_TRUE(answerer_.seen().empty());
    EXPECT_EQ(window.password_action->text(), QStringLiteral("&Unlock Password..."));
    EXPECT_TRUE(window.password_action->isEnabled());
    EXPECT_TRUE(window.change_password_action->isEnabled());
    EXPECT_FALSE(window.lock_action->isEnabled());
    EXPECT_FALSE(window.name_database_action->isEnabled());
    expect_data_tabs_enabled(false);
}

// Each help action opens its text file from the source directory in a dialog with a fixed title.
// The answerer records the title and the TextFileDialog's file for each action in turn.
TEST_F(MainWindowTest, HelpActionsShowTheirFiles) {
    build_configured_store();
    MainWindow& window = open_window();
    struct Case {
        QAction* action;
        QString title;
        const char* file;
    };
    const std::vector<Case> cases = {
        {window.how_to_use_action, QStringLiteral("Lorvan - How to Use"), "instructions.txt"},
        {window.changes_action, QStringLiteral("Lorvan - Features"), "changes.txt"},
        {window.about_action, QStringLiteral("Lorvan - About and Terms"), "about.txt"},
    };
    for (const Case& c : cases) {
        ModalDetails details;
        answerer_.then(inspect_and_close(details));
        c.action->trigger();
        EXPECT_EQ(answerer_.seen().back().title, c.title);
        EXPECT_EQ(details.text_file, app_paths().SOURCE_DIRECTORY / c.file);
    }
}

// ---- status footer ---------------------------------------------------------

TEST_F(MainWindowTest, FooterShowsNameFileStateAndHealth) {
    // The window and store are rebuilt for each state, starting from a removed database file. For
    // Corrupt, the file is a 16-byte header followed by 4096 filler bytes: the footer must read
    // "Unavailable | ERROR" and the lamp must turn red. The shared tooltip has three lines: the
    // resolved path, an unchecked middle line, and "Last checked: hh:mm:ss".
    enum class State { NotConfigured, Locked, Unlocked, Corrupt };
    struct Case {
        State state;
        QString tail;
        QString lamp;
    };
    const std::vector<Case> cases = {
        {State::NotConfigured, QStringLiteral("lorvan.db | Password not set | OK"),
         QStringLiteral("#00C853")},
        {State::Locked, QStringLiteral("lorvan.db | Locked | OK"), QStringLiteral("#00C853")},
        {State::Unlocked, QStringLiteral("lorvan.db | Unlocked | OK"), QStringLiteral("#00C853")},
        {State::Corrupt, QStringLiteral("lorvan.db | Unavailable | ERROR"), QStringLiteral("#DC3545")},
    };
    for (const Case& c : cases) {
        // The previous window and store go before the file is removed, in the same order as the
        // destructor.
        window_.reset();
        if (security_) security_->lock();
        fs::remove(app_paths().DATABASE_PATH);
        if (c.state == State::Corrupt) {
            // The plain SQLite header of the older format over bytes no SQLite can read.
            testing::write_file(app_paths().DATABASE_PATH,
                                std::string("SQLite format 3\0", 16) + std::string(4096, '\x5a'));
        }
        build_store();
        if (c.state == State::Locked || c.state == State::Unlocked) security_->set_password(PASSWORD);
        if (c.state == State::Locked) security_->lock();
        // Only a store without a password opens About, so only that case queues a reject.
        // all_answered at the end confirms each queued answer was used.
        if (c.state == State::NotConfigured) answerer_.reject();  // the About text
        MainWindow& window = open_window();

        EXPECT_EQ(footer_status(), footer_prefix() + c.tail);
        EXPECT_EQ(window.database_health_dot->color(), QColor(c.lamp));
        EXPECT_EQ(window.database_health_dot->toolTip(), window.database_status_label->toolTip());
        const QStringList tip = window.database_status_label->toolTip().split(QLatin1Char('\n'));
        ASSERT_EQ(tip.size(), 3);
        EXPECT_EQ(tip[0], file_ops::to_qstring(file_ops::resolve(app_paths().DATABASE_PATH)));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Last checked: \\d\\d:\\d\\d:\\d\\d$"))
                        .match(tip[2])
                        .hasMatch());
        EXPECT_EQ(window.last_backup_label->text(), QStringLiteral("Last Backup: Never"));
    }
    EXPECT_TRUE(answerer_.all_answered());
}

// A tab's status_message shows in the footer and its tooltip and starts a 5000 ms timer. A timeout
// of 0 keeps the message with the timer stopped, and clearing empties both the text and the
// tooltip.
TEST_F(MainWindowTest, OperationMessagesExpireOrStay) {
    build_configured_store();
    MainWindow& window = open_window();

    emit window.data_tab->status_message(QStringLiteral("Entry created successfully."));
    EXPECT_EQ(footer_message(), QStringLiteral("Entry created successfully."));
    EXPECT_EQ(window.operation_status_label->toolTip(), QStringLiteral("Entry created successfully."));
    EXPECT_TRUE(window.status_message_timer->isActive());
    EXPECT_EQ(window.status_message_timer->interval(), 5000);

    window._show_status_message(QStringLiteral("kept"), 0);
    EXPECT_EQ(footer_message(), QStringLiteral("kept"));
    EXPECT_FALSE(window.status_message_timer->isActive());

    window._clear_status_message();
    EXPECT_TRUE(footer_message().isEmpty());
    EXPECT_TRUE(window.operation_status_label->toolTip().isEmpty());
}

// The label keeps the full message as its text and tooltip but paints an elided copy. For each
// width the test computes the elided start itself and compares a grab of the label with a grab
// showing that elided text. The widths go 900, 700, then 1000, so elision must follow widening as
// well as narrowing.
TEST_F(MainWindowTest, AMessageTooLongForTheFooterShowsItsStart) {
    build_configured_store();
    MainWindow& window = open_window();
    window.show();
    const QString message =
        QStringLiteral("Database restored successfully. Unlock it using the restored database password.");
    window._show_status_message(message, 0);
    QLabel* label = window.operation_status_label;
    // Narrower and wider again: the message is elided anew at each width.
    for (const int window_width : {900, 700, 1000}) {
        window.resize(window_width, 700);
        settle();
        const int room = label->contentsRect().width();
        // The message must be wider than the room at every width tried; otherwise nothing would be
        // elided and the picture comparison would prove nothing.
        ASSERT_LT(room, label->fontMetrics().horizontalAdvance(message)) << window_width;
        const QString start = label->fontMetrics().elidedText(message, Qt::ElideRight, room);
        ASSERT_TRUE(start.endsWith(QChar(0x2026))) << window_width;
        EXPECT_TRUE(message.startsWith(start.chopped(1))) << window_width;

        // What the label shows is what it shows for the elided text.
        const QRect place = label->geometry();
        const QImage shown = label->grab().toImage();
        label->setText(start);
        const QImage expected = label->grab().toImage();
        label->setText(message);
        // Setting the elided text must not move or resize the label, or the two pictures could not
        // be compared.
        ASSERT_EQ(label->geometry(), place);
        EXPECT_TRUE(shown == expected) << window_width;
        EXPECT_EQ(label->text(), message);
        EXPECT_EQ(label->toolTip(), message);
    }
}

// ---- security flows --------------------------------------------------------

TEST_F(MainWindowTest, SetUpUnlocksAndSwitchesToKeysAndValuesUnlessLockedFirst) {
    // Setting the password unlocks the store, enables the data tabs with their grids waiting for a
    // filter, and starts a single-shot timer of LOGIN_TRANSITION_DELAY_MS instead of switching
    // tabs at once. Calling the slot directly stands in for the timeout. Later, the welcome tab's
    // security button unlocks, then locks again before the timer fires, and the timer must stop.
    build_store();
    answerer_.reject();  // the About text
    MainWindow& window = open_window();

    answerer_.then(enter_password(PASSWORD));
    window.password_action->trigger();

    EXPECT_TRUE(security_->is_unlocked());
    EXPECT_EQ(footer_message(), QStringLiteral("Encryption password set and unlocked."));
    EXPECT_EQ(footer_status(), footer_prefix() + QStringLiteral("lorvan.db | Unlocked | OK"));
    expect_data_tabs_enabled(true);
    EXPECT_TRUE(data_grids_wait_for_filter());
    EXPECT_EQ(window.tabs->currentIndex(), window.welcome_tab_index);
    EXPECT_TRUE(window.login_transition_timer->isActive());
    EXPECT_TRUE(window.login_transition_timer->isSingleShot());
    EXPECT_EQ(window.login_transition_timer->interval(), LOGIN_TRANSITION_DELAY_MS);
    EXPECT_FALSE(window.password_action->isEnabled());
    EXPECT_TRUE(window.lock_action->isEnabled());
    EXPECT_TRUE(window.backup_database_action->isEnabled());

    // The transition's time-out.
    window._open_data_tab_after_unlock();
    EXPECT_EQ(window.tabs->currentIndex(), window.data_tab_index);

    // Lock, unlock, and lock again before the transition fires.
    window.lock_action->trigger();
    EXPECT_EQ(window.tabs->currentIndex(), window.welcome_tab_index);
    answerer_.then(enter_password(PASSWORD));
    window.welcome_tab->security_button->click();
    EXPECT_EQ(footer_message(), QStringLiteral("Encryption unlocked."));
    EXPECT_TRUE(window.login_transition_timer->isActive());
    window.welcome_tab->security_button->click();

    EXPECT_FALSE(security_->is_unlocked());
    EXPECT_FALSE(window.login_transition_timer->isActive());
    // Even a late call to the slot after the lock must leave the welcome tab showing, so the slot
    // itself does not switch while the store is locked.
    window._open_data_tab_after_unlock();
    EXPECT_EQ(window.tabs->currentIndex(), window.welcome_tab_index);
    expect_data_tabs_enabled(false);
    EXPECT_EQ(footer_message(), QStringLiteral("Encryption locked."));
    EXPECT_EQ(footer_status(), footer_prefix() + QStringLiteral("lorvan.db | Locked | OK"));
    EXPECT_EQ(answerer_.unexpected_count(), 0);
}

// The answerer types a wrong password, then presses Ok on the warning that follows. The footer
// status must stay exactly as before and no operation message may appear.
TEST_F(MainWindowTest, WrongUnlockPasswordChangesNothing) {
    build_configured_store();
    MainWindow& window = open_window();
    const QString status_before = footer_status();

    answerer_.then(enter_password(QStringLiteral("not the password"))).press(QMessageBox::Ok);
    window.password_action->trigger();

    ASSERT_EQ(answerer_.seen().size(), 2u);
    EXPECT_EQ(answerer_.seen()[1].title, QStringLiteral("Incorrect Password"));
    EXPECT_EQ(answerer_.seen()[1].text, QStringLiteral("The password is incorrect."));
    EXPECT_EQ(answerer_.seen()[1].icon, QMessageBox::Warning);
    EXPECT_FALSE(security_->is_unlocked());
    EXPECT_TRUE(window.password_action->isEnabled());
    expect_data_tabs_enabled(false);
    EXPECT_FALSE(window.login_transition_timer->isActive());
    EXPECT_EQ(footer_status(), status_before);
    EXPECT_TRUE(footer_message().isEmpty());
}

// With the file changed by damage_page, even the right password must bring the Critical "Security
// Error" box about the cipher integrity check, not the "Incorrect Password" warning.
TEST_F(MainWindowTest, UnlockOfADamagedFileShowsItsOwnErrorNotAWrongPassword) {
    build_configured_store();
    testing::damage_page(database_path(), 3);
    MainWindow& window = open_window();

    answerer_.then(enter_password(PASSWORD)).press(QMessageBox::Ok);
    window.password_action->trigger();

    ASSERT_EQ(answerer_.seen().size(), 2u);
    EXPECT_EQ(answerer_.seen()[1].title, QStringLiteral("Security Error"));
    EXPECT_EQ(answerer_.seen()[1].text,
              QStringLiteral("The encrypted database failed its cipher integrity check."));
    EXPECT_EQ(answerer_.seen()[1].icon, QMessageBox::Critical);
    EXPECT_FALSE(security_->is_unlocked());
}

// The older-format file holds one entry and three notes: one that converts, one with blank text
// the new table refuses, and one with the status "Waiting" that cannot be converted. After
// unlocking, the upgrade box must name the safety copy and report one count for each kind of loss.
TEST_F(MainWindowTest, UnlockOfOlderFileNamesItsSafetyCopyAndNotesLeftThere) {
    testing::LegacyFile file;
    file.entries = {testing::LegacyEntry{}};
    testing::LegacyNote kept;
    testing::LegacyNote refused;  // blank text: the new table refuses it
    refused.event_note = QStringLiteral("   ");
    testing::LegacyNote unknown_status;
    unknown_status.status = QStringLiteral("Waiting");
    file.notes = {kept, refused, unknown_status};
    testing::write_legacy_file(app_paths().DATABASE_PATH, file);
    build_store();
    MainWindow& window = open_window();

    answerer_.then(enter_password(file.format.password)).press(QMessageBox::Ok);
    window.password_action->trigger();

    ASSERT_EQ(answerer_.seen().size(), 2u);
    EXPECT_EQ(answerer_.seen()[1].title, QStringLiteral("Database Encryption Upgraded"));
    // The expected text embeds the backup path the security service reports, so that path must
    // exist before the text is compared.
    ASSERT_TRUE(security_->last_migration_backup().has_value());
    EXPECT_EQ(answerer_.seen()[1].text,
              QStringLiteral("The database was migrated successfully to full SQLCipher encryption.\n\n"
                             "Safety backup in the previous format:\n") +
                  file_ops::to_qstring(*security_->last_migration_backup()) +
                  QStringLiteral("\n\n1 note(s) or event(s) could not be converted and remain only in the "
                                 "safety backup.\n\n1 note(s) or event(s) had a status that could not be "
                                 "converted and was cleared."));
    EXPECT_TRUE(security_->is_unlocked());
}

// An older-format file without its complete password configuration does not
// count as a database; it still holds rows.
testing::LegacyFile file_that_is_no_database() {
    // With write_verifier false the file lacks its password verification data, so it holds rows
    // but has no complete configuration.
    testing::LegacyFile file;
    file.write_verifier = false;
    file.entries = {testing::LegacyEntry{}, testing::LegacyEntry{}};
    return file;
}

// Setting a password over such a file replaces it with a new encrypted store. Three modals appear:
// About, the password dialog and the result box. The result text ends with the safety copy's path,
// which must lie in the data folder, start with "lorvan_pre_create_" and hold the old file byte
// for byte.
TEST_F(MainWindowTest, SetPasswordOverAFileThatIsNoDatabaseNamesItsCopy) {
    testing::write_legacy_file(app_paths().DATABASE_PATH, file_that_is_no_database());
    const QByteArray before = testing::file_bytes(app_paths().DATABASE_PATH);
    build_store();
    answerer_.reject();  // the About text
    MainWindow& window = open_window();

    answerer_.then(enter_password(PASSWORD)).press(QMessageBox::Ok);
    window.password_action->trigger();

    ASSERT_EQ(answerer_.seen().size(), 3u);
    const testing::SeenModal& done = answerer_.seen()[2];
    EXPECT_EQ(done.title, QStringLiteral("Encryption Password Set"));
    EXPECT_EQ(done.icon, QMessageBox::Information);
    const QString lead = QStringLiteral(
        "A new encrypted database replaced the previous database file.\n\n"
        "Safety backup of the previous database:\n");
    ASSERT_TRUE(done.text.startsWith(lead)) << done.text.toStdString();
    // The path is everything after the fixed lead, so the lead must match exactly for this slice
    // to be a path.
    const fs::path copy = file_ops::to_path(done.text.mid(lead.size()));
    EXPECT_EQ(copy.parent_path(), data_dir());
    EXPECT_TRUE(file_ops::to_qstring(copy.filename()).startsWith(QStringLiteral("lorvan_pre_create_")));
    EXPECT_EQ(testing::file_bytes(copy), before);
    EXPECT_TRUE(security_->is_unlocked());
    EXPECT_EQ(footer_message(), QStringLiteral("Encryption password set and unlocked."));
}

// The first try uses a wrong current password, which brings a warning and leaves the store locked.
// The second re-encrypts the store and leaves it unlocked with the data tabs enabled. Unlike the
// set-up flow, the grids do not wait for a filter, no tab switch is scheduled, and the message
// stays for 8000 ms.
TEST_F(MainWindowTest, ChangePasswordWhileLockedEndsUnlockedUnderTheNewPassword) {
    build_configured_store();
    MainWindow& window = open_window();

    answerer_.then(enter_password_change(QStringLiteral("not the password"), OTHER_PASSWORD))
        .press(QMessageBox::Ok);
    window.change_password_action->trigger();
    EXPECT_EQ(answerer_.seen().back().title, QStringLiteral("Incorrect Password"));
    EXPECT_EQ(answerer_.seen().back().text, QStringLiteral("The current password is incorrect."));
    EXPECT_FALSE(security_->is_unlocked());

    answerer_.then(enter_password_change(PASSWORD, OTHER_PASSWORD)).press(QMessageBox::Ok);
    window.change_password_action->trigger();

    EXPECT_EQ(answerer_.seen().back().title, QStringLiteral("Password Changed"));
    EXPECT_EQ(answerer_.seen().back().text,
              QStringLiteral("The password was changed and the complete SQLCipher database was re-encrypted "
                             "successfully."));
    EXPECT_TRUE(security_->is_unlocked());
    expect_data_tabs_enabled(true);
    EXPECT_FALSE(data_grids_wait_for_filter());
    EXPECT_FALSE(window.login_transition_timer->isActive());
    EXPECT_EQ(window.tabs->currentIndex(), window.welcome_tab_index);
    EXPECT_EQ(footer_message(), QStringLiteral("Encryption password changed successfully."));
    EXPECT_EQ(window.status_message_timer->interval(), 8000);

    // Locking and then unlocking with OTHER_PASSWORD proves the store really is under the new
    // password.
    security_->lock();
    EXPECT_NO_THROW(security_->unlock(OTHER_PASSWORD));
}

// ---- backup and the reminder -----------------------------------------------

TEST_F(MainWindowTest, BackupWritesTheFileAndSilencesTheReminder) {
    // The store is unlocked and holds an entry dated now, so the backup reminder is due. Declining
    // the reminder still lets the lock happen. After unlocking again, a backup is saved under a
    // name with no suffix and is written with ".db". Afterwards locking asks nothing, and the
    // backup opens with the password in force when it was made.
    build_store();
    security_->set_password(PASSWORD);
    add_recent_entry(QStringLiteral("User"));
    MainWindow& window = open_window();

    // The reminder is due: decline it, the lock goes on.
    answerer_.press(QMessageBox::No);
    window.lock_action->trigger();
    ASSERT_EQ(answerer_.titles(), std::vector<QString>{QStringLiteral("Backup Reminder")});
    // default_button holds the button's text with its mnemonic ampersand, so "&Yes" means Yes is
    // the default.
    EXPECT_EQ(answerer_.seen()[0].default_button, QStringLiteral("&Yes"));
    EXPECT_FALSE(security_->is_unlocked());

    answerer_.then(enter_password(PASSWORD));
    window.password_action->trigger();

    // A name without a suffix is saved with ".db".
    const fs::path chosen = temp_ / "saved" / "my backup";
    // This path is compared with the exact text of the box and the footer, so it is built from the
    // resolved folder.
    const fs::path written = file_ops::resolve(temp_ / "saved") / "my backup.db";
    fs::create_directories(temp_ / "saved");
    ModalDetails complete;
    answerer_.then(choose_file(chosen)).then(inspect_and_close(complete));
    window.backup_database_action->trigger();

    EXPECT_TRUE(fs::is_regular_file(written));
    EXPECT_EQ(answerer_.seen().back().title, QStringLiteral("Database Backup Complete"));
    EXPECT_EQ(answerer_.seen().back().text,
              QStringLiteral("The database backup was saved to:\n\n") + file_ops::to_qstring(written));
    EXPECT_EQ(complete.text_format, Qt::PlainText);
    EXPECT_EQ(footer_message(), QStringLiteral("Database backup saved: ") + file_ops::to_qstring(written));
    // The label reads "Last Backup: " followed by a two-digit date in three parts and a time in
    // hours, minutes and seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Last Backup: \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(window.last_backup_label->text())
                    .hasMatch());

    // The reminder no longer asks.
    const size_t seen_before = answerer_.seen().size();
    window.lock_action->trigger();
    EXPECT_EQ(answerer_.seen().size(), seen_before);
    EXPECT_FALSE(security_->is_unlocked());

    // The backup opens with the password in use when it was made.
    Database backup(written);
    EXPECT_NO_THROW(backup.unlock(PASSWORD));
    backup.lock();
    EXPECT_EQ(answerer_.unexpected_count(), 0);
}

// The file dialog is checked for its proposed folder, the data directory, and a timestamped
// default name lorvan_backup_YYYY-MM-DD_HHMMSS.db. It is then given the active database's own
// path. The file dialog's replace question is answered Yes, and the window refuses with a Critical
// box; the store stays unlocked and no backup time is recorded.
TEST_F(MainWindowTest, BackupDefaultNameAndRefusalOfTheActiveFile) {
    build_store();
    security_->set_password(PASSWORD);
    MainWindow& window = open_window();

    QString proposed_folder;
    QString proposed_name;
    answerer_
        .then([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            proposed_folder = dialog->directory().absolutePath();
            proposed_name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            type_file_name_and_accept(dialog, app_paths().DATABASE_PATH);
        })
        .press(QMessageBox::Yes)  // the file dialog's own question before replacing a file
        .press(QMessageBox::Ok);
    window.backup_database_action->trigger();

    EXPECT_EQ(file_ops::resolve(file_ops::to_path(proposed_folder)), file_ops::resolve(data_dir()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^lorvan_backup_\\d{4}-\\d\\d-\\d\\d_\\d{6}\\.db$"))
                    .match(proposed_name)
                    .hasMatch())
        << proposed_name.toStdString();
    EXPECT_EQ(answerer_.seen().back().title, QStringLiteral("Database Backup Failed"));
    EXPECT_EQ(
        answerer_.seen().back().text,
        QStringLiteral("The database could not be backed up:\n\nThe backup destination cannot replace the "
                       "active database."));
    EXPECT_EQ(answerer_.seen().back().icon, QMessageBox::Critical);
    EXPECT_TRUE(security_->is_unlocked());
    EXPECT_EQ(window.last_backup_label->text(), QStringLiteral("Last Backup: Never"));
}

// Runs twice, once locking and once closing the window. An entry dated now makes the reminder
// appear; it is answered Yes. The chosen path lies below a regular file, so the backup fails, and
// its failure box is acknowledged. The lock or the close must still complete.
TEST_F(MainWindowTest, LockAndCloseGoOnWhenTheRemindersBackupFails) {
    for (const bool closing : {false, true}) {
        // Each pass starts over from a removed database file, after the previous window and store
        // are gone.
        window_.reset();
        if (security_) security_->lock();
        fs::remove(app_paths().DATABASE_PATH);
        build_store();
        security_->set_password(PASSWORD);
        add_recent_entry(QStringLiteral("User"));
        MainWindow& window = open_window();
        window.show();

        // A destination below a regular file cannot be written.
        const fs::path blocker = temp_ / "not-a-folder";
        testing::write_file(blocker, "x");
        answerer_.press(QMessageBox::Yes).then(choose_file(blocker / "backup.db")).press(QMessageBox::Ok);
        if (closing) {
            // close() returns true only when the close event was accepted, so the failed backup
            // did not cancel the close.
            EXPECT_TRUE(window.close());
            EXPECT_FALSE(window.isVisible());
        } else {
            window.lock_action->trigger();
            EXPECT_FALSE(security_->is_unlocked());
            expect_data_tabs_enabled(false);
        }
        EXPECT_EQ(answerer_.seen().back().title, QStringLiteral("Database Backup Failed"));
        EXPECT_TRUE(answerer_.all_answered());
    }
}

// ---- restore and reset -----------------------------------------------------

TEST_F(MainWindowTest, RestoreEndsLockedUnderTheBackupsPassword) {
    // The backup is taken holding one entry under PASSWORD. Afterwards the store gains a second
    // entry and switches to OTHER_PASSWORD. The restore picks the file, confirms, enters the
    // backup's password and closes the result box. It must end locked, and unlocking with PASSWORD
    // then shows only the backup's entry.
    build_store();
    security_->set_password(PASSWORD);
    add_recent_entry(QStringLiteral("InBackup"));
    const fs::path backup_file = database_->backup(temp_ / "old.db");
    add_recent_entry(QStringLiteral("AfterBackup"));
    security_->change_password(PASSWORD, OTHER_PASSWORD);
    MainWindow& window = open_window();
    // Moves to the data tab first, so the test can see the restore return to the welcome tab.
    window._open_data_tab_after_unlock();

    ModalDetails complete;
    answerer_.then(choose_file(backup_file))
        .press_text(QStringLiteral("Restore Database"))
        .then(enter_password(PASSWORD))
        .then(inspect_and_close(complete));
    window.restore_database_action->trigger();
    // Lets calls queued by the restore flow run before the modals are counted.
    settle();

    ASSERT_EQ(answerer_.seen().size(), 4u);
    const testing::SeenModal& confirmation = answerer_.seen()[1];
    EXPECT_EQ(confirmation.title, QStringLiteral("Restore Database"));
    EXPECT_EQ(confirmation.text, QStringLiteral("Replace the current database?"));
    EXPECT_EQ(confirmation.icon, QMessageBox::Warning);
    // The confirmation defaults to Cancel and escapes with Cancel, so Enter or Escape there never
    // replaces the database.
    EXPECT_EQ(confirmation.default_button, QStringLiteral("Cancel"));
    EXPECT_EQ(confirmation.escape_button, QStringLiteral("Cancel"));
    EXPECT_EQ(answerer_.seen()[2].title, QStringLiteral("Backup Password"));

    const testing::SeenModal& done = answerer_.seen()[3];
    EXPECT_EQ(done.title, QStringLiteral("Database Restore Complete"));
    const QString lead = QStringLiteral(
        "The database was restored successfully.\n\nSafety backup of the previous database:\n");
    ASSERT_TRUE(done.text.startsWith(lead)) << done.text.toStdString();
    const fs::path safety_copy = file_ops::to_path(done.text.mid(lead.size()));
    EXPECT_TRUE(fs::is_regular_file(safety_copy));
    EXPECT_TRUE(
        file_ops::to_qstring(safety_copy.filename()).startsWith(QStringLiteral("lorvan_pre_restore_")));

    EXPECT_FALSE(security_->is_unlocked());
    EXPECT_EQ(window.password_action->text(), QStringLiteral("&Unlock Password..."));
    expect_data_tabs_enabled(false);
    EXPECT_EQ(window.tabs->currentIndex(), window.welcome_tab_index);
    EXPECT_EQ(
        footer_message(),
        QStringLiteral("Database restored successfully. Unlock it using the restored database password."));

    // Unlocking with the backup's password shows the backup's entries.
    answerer_.then(enter_password(PASSWORD));
    window.password_action->trigger();
    ASSERT_TRUE(security_->is_unlocked());
    ASSERT_EQ(window.data_tab->records.size(), 1);
    EXPECT_EQ(window.data_tab->records.list().front().key, QStringLiteral("InBackup"));
    // Loaded, but not on screen until a filter is set.
    EXPECT_EQ(window.data_tab->visible_row_count_edit->text(), QStringLiteral("0"));
    security_->lock();
    // The safety copy keeps the data and the password from before the restore.
    Database previous(safety_copy);
    previous.unlock(OTHER_PASSWORD);
    EXPECT_EQ(previous.fetch_all(QStringLiteral("SELECT lv_key FROM lorvan")).size(), 2u);
    previous.lock();
}

// The current file is an older-format file without a complete configuration. The backup is an
// older-format file with one entry and three notes: one blank, two with an unconvertible status.
// Five modals appear: About, the file dialog, the confirmation, the backup password and the
// result. The store must end configured but locked.
TEST_F(MainWindowTest, RestoreOfOlderBackupOverAFileThatIsNoDatabaseReportsEverythingKeptElsewhere) {
    testing::write_legacy_file(app_paths().DATABASE_PATH, file_that_is_no_database());
    const QByteArray before = testing::file_bytes(app_paths().DATABASE_PATH);
    testing::LegacyFile backup;
    backup.entries = {testing::LegacyEntry{}};
    testing::LegacyNote refused;  // blank text: the new table refuses it
    refused.event_note = QStringLiteral("   ");
    testing::LegacyNote unknown_status;
    unknown_status.status = QStringLiteral("Waiting");
    backup.notes = {refused, unknown_status, unknown_status};
    const fs::path backup_file = temp_ / "older backup.db";
    testing::write_legacy_file(backup_file, backup);
    build_store();
    answerer_.reject();  // the About text
    MainWindow& window = open_window();

    answerer_.then(choose_file(backup_file))
        .press_text(QStringLiteral("Restore Database"))
        .then(enter_password(backup.format.password))
        .press(QMessageBox::Ok);
    window.restore_database_action->trigger();
    settle();

    ASSERT_EQ(answerer_.seen().size(), 5u);
    const testing::SeenModal& done = answerer_.seen()[4];
    EXPECT_EQ(done.title, QStringLiteral("Database Restore Complete"));
    const QString lead = QStringLiteral(
        "The database was restored successfully.\n\nSafety backup of the previous database:\n");
    const QString counts = QStringLiteral(
        "\n\n1 note(s) or event(s) could not be converted and remain only in the selected backup."
        "\n\n2 note(s) or event(s) had a status that could not be converted and was cleared.");
    ASSERT_TRUE(done.text.startsWith(lead)) << done.text.toStdString();
    ASSERT_TRUE(done.text.endsWith(counts)) << done.text.toStdString();
    // The copy's path is the text between the fixed lead and the fixed count tail.
    const fs::path copy =
        file_ops::to_path(done.text.mid(lead.size(), done.text.size() - lead.size() - counts.size()));
    EXPECT_TRUE(file_ops::to_qstring(copy.filename()).startsWith(QStringLiteral("lorvan_pre_restore_")));
    EXPECT_EQ(testing::file_bytes(copy), before);
    EXPECT_FALSE(security_->is_unlocked());
    EXPECT_TRUE(security_->is_configured());
    EXPECT_TRUE(answerer_.all_answered());
    EXPECT_EQ(answerer_.unexpected_count(), 0);
}

// A wrong backup password brings a warning box. The current store stays unlocked, with its data
// tabs enabled and its single key in place.
TEST_F(MainWindowTest, RestoreWithWrongBackupPasswordKeepsTheCurrentData) {
    build_store();
    security_->set_password(PASSWORD);
    add_recent_entry(QStringLiteral("Current"));
    const fs::path backup_file = database_->backup(temp_ / "old.db");
    MainWindow& window = open_window();

    answerer_.then(choose_file(backup_file))
        .press_text(QStringLiteral("Restore Database"))
        .then(enter_password(QStringLiteral("not the password")))
        .press(QMessageBox::Ok);
    window.restore_database_action->trigger();

    EXPECT_EQ(answerer_.seen().back().title, QStringLiteral("Backup Password Incorrect"));
    EXPECT_EQ(answerer_.seen().back().text,
              QStringLiteral("The backup password is incorrect or the backup is invalid."));
    EXPECT_TRUE(security_->is_unlocked());
    expect_data_tabs_enabled(true);
    EXPECT_EQ(stored_keys(), QStringList{QStringLiteral("Current")});
}

// While the store is locked, restore shows only "Unlock Required", before any file dialog, because
// the window needs an unlocked store to make its safety copy first.
TEST_F(MainWindowTest, RestoreWhileLockedIsRefusedBeforeAnyFileDialog) {
    build_configured_store();
    MainWindow& window = open_window();

    answerer_.press(QMessageBox::Ok);
    window.restore_database_action->trigger();

    ASSERT_EQ(answerer_.seen().size(), 1u);
    EXPECT_EQ(answerer_.seen()[0].title, QStringLiteral("Unlock Required"));
    EXPECT_EQ(answerer_.seen()[0].text,
              QStringLiteral(
                  "Unlock the current database before restoring a backup so Lorvan can create a verified "
                  "safety backup first."));
}

// The reset is confirmed with the button labelled "Reset Database". The About text then opens
// again, as on a first start, and is rejected. The database file and its "-wal" and "-shm" side
// files must all be gone, and the window returns to the not-configured state.
TEST_F(MainWindowTest, ResetRemovesTheFilesAndShowsAboutAgain) {
    build_store();
    security_->set_password(PASSWORD);
    add_recent_entry(QStringLiteral("User"));
    MainWindow& window = open_window();
    const fs::path path = database_path();

    answerer_.press_text(QStringLiteral("Reset Database")).reject();
    window.reset_database_action->trigger();
    settle();

    ASSERT_EQ(answerer_.seen().size(), 2u);
    EXPECT_EQ(answerer_.seen()[0].title, QStringLiteral("Reset Database"));
    EXPECT_EQ(answerer_.seen()[0].default_button, QStringLiteral("Cancel"));
    EXPECT_EQ(answerer_.seen()[0].escape_button, QStringLiteral("Cancel"));
    EXPECT_EQ(answerer_.seen()[1].title, QStringLiteral("Lorvan - About and Terms"));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_FALSE(fs::exists(path.string() + suffix)) << suffix;
    }
    EXPECT_EQ(footer_status(), footer_prefix() + QStringLiteral("lorvan.db | Password not set | OK"));
    EXPECT_EQ(window.password_action->text(), QStringLiteral("Set &Password..."));
    EXPECT_TRUE(window.password_action->isEnabled());
    EXPECT_FALSE(window.backup_database_action->isEnabled());
    EXPECT_TRUE(window.name_database_action->isEnabled());
    expect_data_tabs_enabled(false);
    EXPECT_EQ(footer_message(),
              QStringLiteral("Database reset successfully. All data and password settings were removed."));
}

// Drops the capability that lets root ignore file permissions, for the
// lifetime of the object, so that a read-only folder refuses root too.
class WithoutPermissionOverride {
public:
    // Acts only for root. It reads the current capability sets, clears CAP_DAC_OVERRIDE,
    // CAP_DAC_READ_SEARCH and CAP_FOWNER from the first word's effective set, and applies the
    // result. Version 3 capability data spans two 32-bit words, hence the two-element arrays. If
    // capget or capset fails, active_ stays false.
    WithoutPermissionOverride() {
        if (::geteuid() != 0) return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    // Puts back the saved sets only when capset had changed them.
    ~WithoutPermissionOverride() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    // True when permission checks bind this process: always for a non-root user, and for root only
    // after a successful capset.
    bool effective() const { return ::geteuid() != 0 || active_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

// The data folder is made read-only (owner read and execute), so the reset cannot remove its
// files. The window locks before trying the reset. So even though the reset fails, the store ends
// locked, both data tabs are emptied and the welcome tab is shown.
TEST_F(MainWindowTest, FailedResetAfterTheLockLeavesNoDataOnScreen) {
    build_store();
    security_->set_password(PASSWORD);
    add_recent_entry(QStringLiteral("User"));
    add_note(QStringLiteral("Call the bank"));
    MainWindow& window = open_window();
    window._open_data_tab_after_unlock();
    ASSERT_EQ(window.tabs->currentIndex(), window.data_tab_index);
    ASSERT_FALSE(data_tabs_emptied());

    fs::permissions(data_dir(), fs::perms::owner_read | fs::perms::owner_exec);
    {
        WithoutPermissionOverride guard;
        // If the process could still ignore permissions, the reset would succeed and the test
        // would prove nothing. The folder is made writable again before skipping.
        if (!guard.effective()) {
            fs::permissions(data_dir(), fs::perms::owner_all);
            GTEST_SKIP() << "file permissions cannot be enforced here";
        }
        answerer_.press_text(QStringLiteral("Reset Database")).press(QMessageBox::Ok);
        window.reset_database_action->trigger();
    }
    // Runs after the guard's scope has ended, so root's capabilities are back. The folder is
    // writable again before the assertions, so the temporary directory can still be removed if one
    // of them fails.
    fs::permissions(data_dir(), fs::perms::owner_all);

    EXPECT_EQ(answerer_.seen().back().title, QStringLiteral("Database Reset Failed"));
    EXPECT_TRUE(
        answerer_.seen().back().text.startsWith(QStringLiteral("The database could not be reset:\n\n")));
    EXPECT_FALSE(security_->is_unlocked());
    expect_data_tabs_enabled(false);
    EXPECT_EQ(window.tabs->currentIndex(), window.welcome_tab_index);
    EXPECT_EQ(window.password_action->text(), QStringLiteral("&Unlock Password..."));
    EXPECT_TRUE(window.password_action->isEnabled());
    EXPECT_FALSE(window.lock_action->isEnabled());
    EXPECT_TRUE(data_tabs_emptied());
}

// ---- naming ----------------------------------------------------------------

TEST_F(MainWindowTest, NamingWithRenameMovesTheFileAndRemembersIt) {
    // "  My Vault " is shown as "My Vault". With the rename box ticked, the file becomes
    // My_Vault.db in the data folder, and active_database.txt records that name followed by a
    // newline. The footer shows the new name and file, and its tooltip starts with the new
    // resolved path.
    build_store();
    security_->set_password(PASSWORD);
    MainWindow& window = open_window();
    const fs::path old_path = database_path();

    answerer_.then(enter_name(QStringLiteral("  My Vault "), true)).press(QMessageBox::Ok);
    window.name_database_action->trigger();

    EXPECT_EQ(answerer_.seen().back().title, QStringLiteral("Database Name Updated"));
    EXPECT_EQ(answerer_.seen().back().text,
              QStringLiteral("Database named \"My Vault\".\n\nDatabase file renamed to:\nMy_Vault.db"));
    EXPECT_FALSE(fs::exists(old_path));
    EXPECT_TRUE(fs::is_regular_file(data_dir() / "My_Vault.db"));
    EXPECT_EQ(testing::read_file(data_dir() / "active_database.txt"), "My_Vault.db\n");
    EXPECT_EQ(footer_status(), QStringLiteral("Database: My Vault | My_Vault.db | Unlocked | OK"));
    EXPECT_EQ(footer_message(), QStringLiteral("Database name updated: My Vault"));
    EXPECT_TRUE(window.database_status_label->toolTip().startsWith(
        file_ops::to_qstring(file_ops::resolve(data_dir() / "My_Vault.db")) + QLatin1Char('\n')));
}

// Taken.db already exists, so renaming to "Taken" must fail with a box and change nothing. The old
// file stays, the other file keeps its contents, no active_database.txt is written, and the
// display name and footer are as before.
TEST_F(MainWindowTest, NamingClashLeavesEverythingAsItWas) {
    build_store();
    security_->set_password(PASSWORD);
    MainWindow& window = open_window();
    testing::write_file(data_dir() / "Taken.db", "someone else's file");
    const QString name_before = database_->display_name();
    const QString status_before = footer_status();

    answerer_.then(enter_name(QStringLiteral("Taken"), true)).press(QMessageBox::Ok);
    window.name_database_action->trigger();

    EXPECT_EQ(answerer_.seen().back().title, QStringLiteral("Database Naming Failed"));
    EXPECT_EQ(answerer_.seen().back().text,
              QStringLiteral(
                  "The database name could not be changed.\n\nA database named Taken.db already exists."));
    EXPECT_TRUE(fs::is_regular_file(data_dir() / "lorvan.db"));
    EXPECT_EQ(testing::read_file(data_dir() / "Taken.db"), "someone else's file");
    EXPECT_FALSE(fs::exists(data_dir() / "active_database.txt"));
    EXPECT_EQ(database_->display_name(), name_before);
    EXPECT_EQ(footer_status(), status_before);
}

// Markup typed as a name stays literal in the result box, which must use plain text, in the
// footer, and in every footer label. Renaming is off, so the file stays lorvan.db.
TEST_F(MainWindowTest, TypedNamesAreShownAsPlainText) {
    build_store();
    security_->set_password(PASSWORD);
    MainWindow& window = open_window();
    const QString name = QStringLiteral("<b>Vault</b>");

    ModalDetails box;
    answerer_.then(enter_name(name, false)).then(inspect_and_close(box));
    window.name_database_action->trigger();

    EXPECT_EQ(answerer_.seen().back().text, QStringLiteral("Database named \"<b>Vault</b>\"."));
    EXPECT_EQ(box.text_format, Qt::PlainText);
    EXPECT_EQ(footer_status(), QStringLiteral("Database: <b>Vault</b> | lorvan.db | Unlocked | OK"));
    for (QLabel* label :
         {window.database_status_label, window.last_backup_label, window.operation_status_label}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

// ---- failures that leave things as they were --------------------------------

TEST_F(MainWindowTest, FailedBackupStampPasswordChangeAndRestoreSayWhatIsLeft) {
    // Three failing flows run in turn on one unlocked window. For backup, a trigger aborts the
    // insert of 'last_backup_at', so the file is written but its time is not stored. For password
    // change, a null character in the new password is refused. For restore, choosing the active
    // file is refused.
    build_store();
    security_->set_password(PASSWORD);
    add_recent_entry(QStringLiteral("Kept"));
    MainWindow& window = open_window();
    fs::create_directories(temp_ / "saved");
    const fs::path backup_file = file_ops::resolve(temp_ / "saved") / "backup.db";

    struct Case {
        const char* flow;
        std::function<void()> arrange;  // makes the flow fail and queues the answers
        QAction* action;
        QString title;
        QMessageBox::Icon icon;
        QString text;
        std::function<void()> left;  // what the failure leaves
    };
    const std::vector<Case> cases = {
        {"backup",
         [&] {
             // The store refuses to record the backup's time.
             database_->execute(QStringLiteral(
                 "CREATE TRIGGER refuse_backup_stamp BEFORE INSERT ON app_metadata "
                 "WHEN NEW.key = 'last_backup_at' BEGIN SELECT RAISE(ABORT, 'backup time refused'); END"));
             answerer_.then(choose_file(backup_file)).press(QMessageBox::Ok);
         },
         window.backup_database_action, QStringLiteral("Last Backup Update Failed"), QMessageBox::Warning,
         QStringLiteral("The database backup was saved successfully to:\n\n") +
             file_ops::to_qstring(backup_file) +
             QStringLiteral("\n\nHowever, the Last Backup date and time could not be stored:\n\n"
                            "backup time refused"),
         [&] {
             EXPECT_EQ(footer_message(),
                       QStringLiteral("Database backup saved, but Last Backup could not be updated."));
             EXPECT_EQ(window.last_backup_label->text(), QStringLiteral("Last Backup: Never"));
             // The trigger is dropped inside the check, so later cases and the teardown work on a
             // store without it.
             database_->execute(QStringLiteral("DROP TRIGGER refuse_backup_stamp"));
             Database backup(backup_file);
             EXPECT_NO_THROW(backup.unlock(PASSWORD));
             backup.lock();
         }},
        {"password change",
         [&] {
             // The dialog lets a null character through; the security service refuses it.
             answerer_.then(enter_password_change(PASSWORD, QStringLiteral("new pass") + QChar(0) + "word"))
                 .press(QMessageBox::Ok);
         },
         window.change_password_action, QStringLiteral("Password Change Failed"), QMessageBox::Critical,
         QStringLiteral("The password could not be changed. No database changes were saved.\n\n"
                        "The password cannot contain a null character."),
         [&] {
             security_->lock();
             EXPECT_NO_THROW(security_->unlock(PASSWORD));
         }},
        {"restore",
         [&] {
             // The active database itself chosen as the backup.
             answerer_.then(choose_file(database_path()))
                 .press_text(QStringLiteral("Restore Database"))
                 .then(enter_password(PASSWORD))
                 .press(QMessageBox::Ok);
         },
         window.restore_database_action, QStringLiteral("Database Restore Failed"), QMessageBox::Critical,
         QStringLiteral("The database could not be restored:\n\nThe active database cannot be restored over "
                        "itself."),
         [&] {
             // The refusal comes before any safety copy: no file with "pre_restore" in its name
             // appears in the data folder, and the stored keys are unchanged.
             EXPECT_EQ(stored_keys(), QStringList{QStringLiteral("Kept")});
             for (const auto& file : fs::directory_iterator(data_dir())) {
                 EXPECT_FALSE(
                     file_ops::to_qstring(file.path().filename()).contains(QStringLiteral("pre_restore")));
             }
         }},
    };
    for (const Case& c : cases) {
        c.arrange();
        c.action->trigger();
        // Each queued answer must have been used before the last box is read, so the flow went as
        // far as expected.
        ASSERT_TRUE(answerer_.all_answered()) << c.flow;
        const testing::SeenModal& box = answerer_.seen().back();
        EXPECT_EQ(box.title, c.title) << c.flow;
        EXPECT_EQ(box.icon, c.icon) << c.flow;
        EXPECT_EQ(box.text, c.text) << c.flow;
        // After every failure the store stays unlocked with the data tabs enabled, so each case
        // starts from the same state.
        EXPECT_TRUE(security_->is_unlocked()) << c.flow;
        expect_data_tabs_enabled(true);
        c.left();
    }
    EXPECT_EQ(answerer_.unexpected_count(), 0);
}

// ---- names for screen readers ----------------------------------------------

// The inputs of `root` that a person fills in or reads. The line edit inside
// a combo box or a spin box is a part of that box.
std::vector<QWidget*> inputs_of(const QWidget& root) {
    std::vector<QWidget*> inputs;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        QWidget* parent = widget->parentWidget();
        if (qobject_cast<QComboBox*>(parent) || qobject_cast<QAbstractSpinBox*>(parent)) continue;
        const auto* check = qobject_cast<QCheckBox*>(widget);
        if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
            qobject_cast<QTextEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
            (check && check->text().isEmpty())) {
            inputs.push_back(widget);
        }
    }
    return inputs;
}

// Every input is named by the label whose buddy it is, or by `unlabelled`.
void expect_inputs_named_by_their_labels(const QWidget& root,
                                         const std::map<const QWidget*, QString>& unlabelled = {}) {
    const QList<QLabel*> labels = root.findChildren<QLabel*>();
    const std::vector<QWidget*> inputs = inputs_of(root);
    EXPECT_FALSE(inputs.empty());
    for (QWidget* input : inputs) {
        QString label;
        for (const QLabel* candidate : labels) {
            // If several labels name this input as their buddy, the last one found wins.
            if (candidate->buddy() == input) label = candidate->text();
        }
        // An entry in `unlabelled` overrides any label text found for the input.
        if (const auto found = unlabelled.find(input); found != unlabelled.end()) label = found->second;
        const std::string what = std::string(input->metaObject()->className()) + " \"" + label.toStdString() +
                                 "\" in " + root.metaObject()->className();
        EXPECT_FALSE(label.isEmpty()) << what;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(input);
        ASSERT_NE(accessible, nullptr) << what;
        if (qobject_cast<QComboBox*>(input) && !accessible->text(QAccessible::Value).isEmpty()) {
            // On Linux Qt names a combo box by its current text and tells its
            // label through the "labelled by" relation.
            QStringList related;
            for (const auto& [other, relation] : accessible->relations(QAccessible::Label)) {
                related << other->text(QAccessible::Name);
            }
            // Relations are joined with '|', so the check expects exactly one label relation whose
            // name is the label's text.
            EXPECT_EQ(related.join(QLatin1Char('|')), label) << what;
        } else {
            EXPECT_EQ(accessible->text(QAccessible::Name), label) << what;
        }
    }
}

// The window is checked with the notes tab's deadline field given the name "Deadline", since no
// label is its buddy. Temporary instances then cover both forms of PasswordDialog, the
// change-password dialog and the naming dialog.
TEST_F(MainWindowTest, EveryInputIsNamedByItsLabel) {
    build_configured_store();
    MainWindow& window = open_window();
    const QWidget* deadline = window.notes_events_tab->deadline_edit;
    expect_inputs_named_by_their_labels(window, {{deadline, QStringLiteral("Deadline")}});

    expect_inputs_named_by_their_labels(PasswordDialog(true, &window));
    expect_inputs_named_by_their_labels(PasswordDialog(false, &window));
    expect_inputs_named_by_their_labels(ChangePasswordDialog(&window));
    expect_inputs_named_by_their_labels(
        DatabaseNameDialog(QStringLiteral("Vault"), QStringLiteral("lorvan.db")));
}

// ---- pictures of the window ------------------------------------------------

// Not a check: renders the window in its three states for people to look at
// (scripts/screenshots). Runs only when asked for an output folder.
TEST_F(MainWindowTest, Screenshots) {
    const QString out = qEnvironmentVariable("LORVAN_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "LORVAN_SCREENSHOT_DIR not set";
    build_store();
    answerer_.reject();  // the About text
    MainWindow& window = open_window();
    window.show();
    settle();
    // Each picture is taken after settle, so pending repaints and queued work are done. It is
    // saved as main_window_<state>.png in the chosen folder.
    const auto save = [&](const char* state) {
        settle();
        const QString file =
            out + QStringLiteral("/main_window_") + QLatin1String(state) + QStringLiteral(".png");
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    };
    save("not_configured");
    answerer_.then(enter_password(PASSWORD));
    // The three pictures follow one path, not configured, then set up and unlocked, then locked,
    // so each state comes from the one before.
    window.password_action->trigger();
    save("unlocked");
    window.lock_action->trigger();
    save("locked");
}

}  // namespace
}  // namespace lorvan
