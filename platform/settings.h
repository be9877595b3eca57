#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/http.h"
#include "quenvaro_build.h"

namespace quenvaro {

// Where the secret key of a reading came from.
enum class SecretSource { None, Environment, Keyring, File };

// What the program is configured with. Each value comes from its environment variable
// (QUENVARO_APPID, QUENVARO_SECRET, ...) or else from the settings file, or else its default;
// the default addresses are chosen when the program is built (QUENVARO_DEFAULT_* in CMake).
// The secret key may also be in the keyring, which a run asks (completeSecretFromKeyring()).
struct Settings {
    QString appid;
    QString appseceret;  // goes into the request sign and nowhere else
    bool appidFromEnvironment = false;
    SecretSource secretSource = SecretSource::None;
    QString base_url = QStringLiteral(QUENVARO_DEFAULT_BASE_URL);
    QString version_url = QStringLiteral(QUENVARO_DEFAULT_VERSION_URL);
    QString author_url = QStringLiteral(QUENVARO_DEFAULT_AUTHOR_URL);
    QString ca_file;  // PEM certificates trusted besides the system's store; empty for none
    HttpLimits limits;
    // The translation account's tier: standard, advanced or premium. It sets the defaults of
    // the two values below, each of which may be set on its own too.
    QString tier = QStringLiteral("standard");
    double qps = 1.0;      // requests per second that the translation account allows
    int max_chars = 1000;  // characters (Unicode code points) that one request may carry
    // Consecutive text characters that a result must share with its original to count as
    // repeated (8 to 50), and whether the window marks them.
    int match_chars = 13;
    bool mark_repeats = true;
    // The window's 目标重复率 in percent; -1 for 不设目标.
    int target_percent = -1;
    // The folder of the database (answers, the month's count, history); empty: quenvaro/ in the
    // user's data folder.
    QString data_dir;
    bool store = true;    // answers kept and used again instead of being paid for twice
    int store_days = 30;  // a kept answer is used for this many days after it was kept
    int store_mb = 200;   // the kept answers take at most this many megabytes, oldest go first
    bool history = true;  // finished runs kept with their texts
    // Characters the tier's account may send each month without paying, and what a million
    // beyond them costs in yuan.
    qint64 free_chars = 50000;
    double price_per_million = 49;
    // What a chain must hand back exactly: a list of kinds (numbers, citations, formulas,
    // latin, links, titles), "off" for none; and a UTF-8 file of the user's terms, one a line,
    // with what it held when the settings were read.
    QString protect = QStringLiteral("numbers,citations,formulas,latin,links");
    QString glossary;
    QString glossary_text;
    QStringList problems;  // values that were refused, each one line for the log
};

// The settings file: QUENVARO_SETTINGS, else quenvaro/settings.ini in the user's settings folder
// (~/.config on Linux, %APPDATA% on Windows).
QString settingsFilePath(const QProcessEnvironment& environment);

Settings loadSettings(const QProcessEnvironment& environment);

// Read once, on first use, from the process environment, which then no longer holds
// QUENVARO_SECRET. The reference is to the current reading, which a reload replaces: take it
// anew after every event pass, or hold a snapshot across one.
const Settings& settings();
// The current reading, kept alive by the pointer: for a wait that turns the event loop, in
// which the account dialog may save and the settings be read anew.
std::shared_ptr<const Settings> settingsSnapshot();
// Reads them again from the environment as it is now (with the QUENVARO_SECRET that the first
// reading took out of it) and the settings file: after the account dialog saved, and in tests
// that change the environment. While a run holds the settings, the new reading waits until
// the run has ended.
void reloadSettings();

// Held by a run for its whole length, across every event pass inside it: settings() keeps
// answering with the reading that the run began with, so that a reload (the account dialog
// saving meanwhile) never changes or frees what the run holds; the new account is used from
// the next run on.
class SettingsHold {
  public:
    SettingsHold();
    ~SettingsHold();
    SettingsHold(const SettingsHold&) = delete;
    SettingsHold& operator=(const SettingsHold&) = delete;
};
bool settingsHeld();

// Completes the current reading's secret key for a run: the environment's wins, then the
// keyring's for the app ID, then the settings file's. The keyring is asked once per reading,
// waiting with the event loop turning, so call it under a SettingsHold. When no keyring
// answers, the file's secret (or none) stays; the account dialog tells why.
void completeSecretFromKeyring();

// The refused values of the current reading, the first time it is asked for; empty after that
// until the settings are read again. The user is told about each reading once.
QStringList untoldSettingProblems();

// The Chinese name of a tier ("标准版" for standard) and the characters its account may send
// each month without charge.
QString tierChineseName(const QString& tier);
qint64 tierFreeCharacters(const QString& tier);

// Whether the text can be an app ID: digits only (the empty text, for none, included). Any other
// text would go into the request address as it is.
bool isAppIdText(const QString& appid);
// The line that tells an app ID that is not digits as its own fault, naming where it was set.
QString appIdProblem(const QString& where, const QString& appid);

// One line naming the credentials that are missing and how to set them; empty when both are set.
QString missingCredentials(const Settings& settings);

}  // namespace quenvaro
