// Entry point: prepares Qt, takes the single-instance lock, builds the store,
// the services and the main window once, and runs the event loop.

#include "app_paths.h"
#include "errors.h"
#include "file_ops.h"
#include "lorvan_repository.h"
#include "lorvan_service.h"
#include "main_window.h"
#include "notes_events_repository.h"
#include "notes_events_service.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "ui/lorvan_application.h"
#include "version.h"

#include <QIcon>
#include <QLockFile>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <memory>

namespace lorvan {

namespace {

void report_fatal(const char* what) {
    std::fprintf(stderr, "%s: start-up failed: %s\n", "Lorvan", what);
}

// Releases the instance lock however the guarded steps end.
class InstanceLockRelease {
public:
    explicit InstanceLockRelease(QLockFile& lock) : lock_(lock) {}
    ~InstanceLockRelease() { lock_.unlock(); }
    InstanceLockRelease(const InstanceLockRelease&) = delete;
    InstanceLockRelease& operator=(const InstanceLockRelease&) = delete;

private:
    QLockFile& lock_;
};

}  // namespace

void _configure_platform_menu_behavior() {
    // Menu bars are always drawn inside their own window.
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, true);
}

std::unique_ptr<QLockFile> _acquire_instance_lock() {
    const AppPaths& paths = app_paths();
    try {
        file_ops::create_directories(paths.DATA_DIRECTORY);
    } catch (const OsError& error) {
        QMessageBox::critical(nullptr, APP_NAME + QStringLiteral(" Startup Error"),
                              QStringLiteral("The application data directory could not be created.\n\n") +
                                  error.message());
        return nullptr;
    }
    auto lock = std::make_unique<QLockFile>(
        file_ops::to_qstring(paths.DATA_DIRECTORY / INSTANCE_LOCK_NAME.toStdString()));
    lock->setStaleLockTime(0);
    if (lock->tryLock(100)) return lock;
    if (lock->error() == QLockFile::LockFailedError) {
        QMessageBox::information(nullptr, APP_NAME + QStringLiteral(" Is Already Running"),
                                 APP_NAME + QStringLiteral(" is already open. Only one instance can run at a time."));
    } else {
        QMessageBox::critical(nullptr, APP_NAME + QStringLiteral(" Startup Error"),
                              QStringLiteral("The application instance lock could not be created. Check that the "
                                             "application data directory is writable."));
    }
    return nullptr;
}

int main(int argc, char** argv) {
    // The constants are fixed before any Qt object exists.
    initialize_app_paths();
    const AppPaths& paths = app_paths();

    _configure_platform_menu_behavior();
    LorvanApplication app(argc, argv);
    app.setApplicationName(APP_NAME);
    app.setApplicationVersion(application_version());
    app.setWindowIcon(QIcon(file_ops::to_qstring(paths.APP_ICON_PATH)));

    std::unique_ptr<QLockFile> instance_lock = _acquire_instance_lock();
    if (!instance_lock) return 1;

    InstanceLockRelease release(*instance_lock);
    Database database(paths.DATABASE_PATH);
    database.initialize();
    SecurityService security(database);
    LorvanRepository repository(database);
    LorvanService lorvan_service(repository, security);
    NotesEventsRepository notes_events_repository(database);
    NotesEventsService notes_events_service(notes_events_repository, security);

    // Every end of the event loop locks the store first. A failure here must
    // not unwind through the loop.
    const QMetaObject::Connection lock_on_quit =
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [&security] {
            try {
                security.lock();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "Lorvan: locking the database on quit failed: %s\n", error.what());
            }
        });

    MainWindow window(database, security, lorvan_service, notes_events_service);
    window.showMaximized();
    const int result = app.exec();
    QObject::disconnect(lock_on_quit);
    return result;
}

}  // namespace lorvan

int main(int argc, char** argv) {
    // Whatever escapes start-up is reported here, after the objects built in
    // lorvan::main were destroyed and the instance lock released.
    try {
        return lorvan::main(argc, argv);
    } catch (const std::exception& error) {
        lorvan::report_fatal(error.what());
    } catch (...) {
        lorvan::report_fatal("unknown error");
    }
    return 1;
}
