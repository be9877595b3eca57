#pragma once

#include <QString>

typedef void CURL;

// What differs between the systems the program runs on; platform/system_unix.cpp and
// platform/system_windows.cpp each hold one system's answers, and the build picks one.
namespace quenvaro {

// The folder of the user's own settings, which holds quenvaro/settings.ini: ~/.config (or
// $XDG_CONFIG_HOME) on Linux, %APPDATA% on Windows.
QString userSettingsFolder();

// Makes the handle's TLS connections trust the system's certificate store and, when caFile is
// not empty, the PEM certificates of that file as well.
void trustCertificates(CURL* handle, const QString& caFile);

}  // namespace quenvaro
