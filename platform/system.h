#pragma once

#include <QString>

typedef void CURL;

// What differs between the systems the program runs on; platform/system_unix.cpp and
// platform/system_windows.cpp each hold one system's answers, and the build picks one.
namespace quenvaro {

// The folder of the user's own settings, which holds quenvaro/settings.ini: ~/.config (or
// $XDG_CONFIG_HOME) on Linux, %APPDATA% on Windows.
QString userSettingsFolder();

// The folder of the user's own data, which holds quenvaro/quenvaro.sqlite: ~/.local/share (or
// $XDG_DATA_HOME) on Linux, %LOCALAPPDATA% on Windows.
QString userDataFolder();

// Makes the handle's TLS connections trust the system's certificate store and, when caFile is
// not empty, the PEM certificates of that file as well. False when the file is known to hold no
// certificate; a file that cannot be read is left for libcurl to report.
bool trustCertificates(CURL* handle, const QString& caFile);

// Whether a certificate that the handle's last transfer refused (CURLE_PEER_FAILED_VERIFICATION)
// was made out for another host, rather than one whose chain could not be verified; libcurlWords
// is libcurl's own account of the failure.
bool certificateForAnotherHost(CURL* handle, const QString& libcurlWords);

// The name under which the keyring keeps the secret of an app ID. The Secret Service files it
// under the service "quenvaro" by itself; an entry of Windows' Credential Manager has one name
// only, which QtKeychain makes of the account alone, so there the service is part of it.
QString keyringEntryName(const QString& appid);

}  // namespace quenvaro
