// quenvaro-settings-probe: tells tools/launch.sh what the program would be configured with,
// read by the program's own rules, so that the script never second-guesses the settings file.
// Prints key=value lines; the secret itself is never printed.
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <cstdio>

#include "platform/keyring.h"
#include "platform/settings.h"

namespace {

void print(const char* key, const QString& value) {
    std::printf("%s=%s\n", key, value.toUtf8().constData());
}

}  // namespace

int main(int argc, char* argv[]) {
    using quenvaro::Settings;
    // The keyring answers through the event loop.
    QCoreApplication application(argc, argv);
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Settings configured = quenvaro::loadSettings(environment);
    if (configured.secretSource != quenvaro::SecretSource::Environment &&
        !configured.appid.isEmpty()) {
        const auto stored = quenvaro::readKeyringSecret(configured.appid);
        if (stored && stored->has_value()) configured.appseceret = **stored;
    }
    const Settings defaults;
    print("settings_file", quenvaro::settingsFilePath(environment));
    print("credentials", quenvaro::missingCredentials(configured).isEmpty()
                             ? QStringLiteral("configured")
                             : QStringLiteral("missing"));
    print("base_url", configured.base_url);
    print("version_url", configured.version_url);
    print("version_url_configured", configured.version_url == defaults.version_url
                                        ? QStringLiteral("no")
                                        : QStringLiteral("yes"));
    return 0;
}
