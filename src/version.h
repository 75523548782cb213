#pragma once
// The application's version and the two display texts made from it.

#include <QString>

namespace lorvan {

inline constexpr const char* APP_VERSION = "260824.0003";
inline constexpr const char* COPYRIGHT_NOTICE = "© 2026 The Lorvan developers. All rights reserved.";

QString application_version();  // "260824.0003"
QString version_label();         // "v260824.0003"
QString footer_label();          // COPYRIGHT_NOTICE + " - " + version_label()

}  // namespace lorvan
