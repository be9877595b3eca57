#include "platform/settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <cmath>
#include <memory>

namespace quenvaro {
namespace {

// Slower than one request in 100 seconds is no account tier; it would only stall a run.
constexpr double kMinQps = 0.01;

// One reading of the settings, and whether its refused values have been told yet.
struct Reading {
    Settings settings;
    bool problemsTold = false;
};

std::unique_ptr<Reading>& current() {
    static std::unique_ptr<Reading> loaded;
    return loaded;
}

class Source {
  public:
    explicit Source(const QProcessEnvironment& environment)
        : environment_(environment), file_(settingsFilePath(environment), QSettings::IniFormat) {}

    QString value(const char* variable, const char* key, const QString& fallback) const {
        if (environment_.contains(QString::fromLatin1(variable)))
            return environment_.value(QString::fromLatin1(variable));
        return file_.value(QString::fromLatin1(key), fallback).toString();
    }

  private:
    QProcessEnvironment environment_;
    QSettings file_;
};

void readMilliseconds(const Source& source, const char* variable, const char* key, long& target,
                      QStringList& problems) {
    const QString text = source.value(variable, key, QString::number(target));
    bool valid = false;
    const long value = text.trimmed().toLong(&valid);
    if (valid && value > 0)
        target = value;
    else
        problems << QStringLiteral("设置 %1 的值“%2”无效（应为正整数毫秒），已使用默认值 %3")
                        .arg(QString::fromLatin1(variable), text)
                        .arg(target);
}

void readQps(const Source& source, Settings& settings) {
    const QString text = source.value("QUENVARO_QPS", "qps", QString::number(settings.qps));
    bool valid = false;
    const double value = text.trimmed().toDouble(&valid);
    if (valid && value >= kMinQps && std::isfinite(value))
        settings.qps = value;
    else
        settings.problems << QStringLiteral(
                                 "设置 QUENVARO_QPS 的值“%1”无效（应为不小于 0.01 "
                                 "的每秒请求数），已使用默认值 %2")
                                 .arg(text)
                                 .arg(settings.qps);
}

}  // namespace

QString settingsFilePath(const QProcessEnvironment& environment) {
    if (environment.contains(QStringLiteral("QUENVARO_SETTINGS")))
        return environment.value(QStringLiteral("QUENVARO_SETTINGS"));
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quenvaro/settings.ini");
}

Settings loadSettings(const QProcessEnvironment& environment) {
    const Source source(environment);
    Settings settings;
    settings.appid = source.value("QUENVARO_APPID", "appid", settings.appid).trimmed();
    settings.appseceret =
        source.value("QUENVARO_SECRET", "appseceret", settings.appseceret).trimmed();
    settings.base_url = source.value("QUENVARO_BASE_URL", "base_url", settings.base_url);
    settings.version_url =
        source.value("QUENVARO_VERSION_URL", "version_url", settings.version_url);
    settings.author_url = source.value("QUENVARO_AUTHOR_URL", "author_url", settings.author_url);
    settings.ca_file = source.value("QUENVARO_CA_FILE", "ca_file", settings.ca_file);
    readMilliseconds(source, "QUENVARO_CONNECT_TIMEOUT_MS", "connect_timeout_ms",
                     settings.limits.connectTimeoutMs, settings.problems);
    readMilliseconds(source, "QUENVARO_TIMEOUT_MS", "timeout_ms", settings.limits.timeoutMs,
                     settings.problems);
    readQps(source, settings);
    return settings;
}

namespace {

// The program reads its settings once. Then the secret leaves the process environment: the
// programs that the browser hand-off starts, the browser among them, would inherit it, and
// anyone who may read their /proc/PID/environ could read it for as long as they run.
void readOnce() {
    reloadSettings();
    qunsetenv("QUENVARO_SECRET");
}

}  // namespace

const Settings& settings() {
    if (!current()) readOnce();
    return current()->settings;
}

void reloadSettings() {
    current() =
        std::make_unique<Reading>(Reading{loadSettings(QProcessEnvironment::systemEnvironment())});
}

QStringList untoldSettingProblems() {
    if (!current()) readOnce();
    if (current()->problemsTold) return QStringList();
    current()->problemsTold = true;
    return current()->settings.problems;
}

QString missingCredentials(const Settings& settings) {
    QStringList missing;
    if (settings.appid.isEmpty())
        missing << QStringLiteral("app ID（QUENVARO_APPID 或设置文件中的 appid）");
    if (settings.appseceret.isEmpty())
        missing << QStringLiteral("密钥（QUENVARO_SECRET 或设置文件中的 appseceret）");
    if (missing.isEmpty()) return QString();
    return QStringLiteral("未设置翻译服务的%1，请先设置后再开始去重")
        .arg(missing.join(QStringLiteral("和")));
}

}  // namespace quenvaro
