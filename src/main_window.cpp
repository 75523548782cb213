#include "main_window.h"

#include "app_paths.h"
#include "version.h"

namespace lorvan {

MainWindow::MainWindow(Database& database, SecurityService& security, LorvanService&,
                       NotesEventsService&, QWidget* parent)
    : QMainWindow(parent), database_(database), security_(security) {
    setWindowTitle(APP_NAME + QStringLiteral(" - ") + version_label());
}

}  // namespace lorvan
