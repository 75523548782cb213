#include "version.h"

namespace lorvan {

QString application_version() { return QString::fromUtf8(APP_VERSION); }
QString version_label() { return QStringLiteral("v") + application_version(); }
QString footer_label() { return QString::fromUtf8(COPYRIGHT_NOTICE) + QStringLiteral(" - ") + version_label(); }

}  // namespace lorvan
