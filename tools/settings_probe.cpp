// quenvaro-settings-probe: tells tools/launch.sh what the program would be configured with,
// read by the program's own rules, so that the script never second-guesses the settings file.
// Prints key=value lines; the secret itself is never printed.
#include <QProcessEnvironment>
#include <cstdio>

#include "platform/settings.h"

namespace {

void print(const char* key, const QString& value) {
    std::printf("%s=%s\n", key, value.toUtf8().constData());
}

}  // namespace

int main() {
    using quenvaro::Settings;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const Settings configured = quenvaro::loadSettings(environment);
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
