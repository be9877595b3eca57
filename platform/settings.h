#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "platform/http.h"
#include "quenvaro_build.h"

namespace quenvaro {

// What the program is configured with. Each value comes from its environment variable
// (QUENVARO_APPID, QUENVARO_SECRET, ...) or else from the settings file, or else its default;
// the default addresses are chosen when the program is built (QUENVARO_DEFAULT_* in CMake).
struct Settings {
    QString appid;
    QString appseceret;  // goes into the request sign and nowhere else
    QString base_url = QStringLiteral(QUENVARO_DEFAULT_BASE_URL);
    QString version_url = QStringLiteral(QUENVARO_DEFAULT_VERSION_URL);
    QString author_url = QStringLiteral(QUENVARO_DEFAULT_AUTHOR_URL);
    QString ca_file;  // PEM certificates trusted besides the system's store; empty for none
    HttpLimits limits;
    double qps = 1.0;      // requests per second that the translation account allows
    QStringList problems;  // values that were refused, each one line for the log
};

// The settings file: QUENVARO_SETTINGS, else quenvaro/settings.ini in the user's settings folder
// (~/.config on Linux, %APPDATA% on Windows).
QString settingsFilePath(const QProcessEnvironment& environment);

Settings loadSettings(const QProcessEnvironment& environment);

// Read once, on first use, from the process environment, which then no longer holds
// QUENVARO_SECRET.
const Settings& settings();
// Reads them again from the environment as it is now, and leaves it so; for tests that change
// the environment.
void reloadSettings();

// The refused values of the current reading, the first time it is asked for; empty after that
// until the settings are read again. The user is told about each reading once.
QStringList untoldSettingProblems();

// One line naming the credentials that are missing and how to set them; empty when both are set.
QString missingCredentials(const Settings& settings);

}  // namespace quenvaro
