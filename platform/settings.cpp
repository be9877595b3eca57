#include "platform/settings.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <cmath>
#include <memory>

#include "platform/system.h"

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

// The text after a key's '=': without surrounding white space and without a comment, which
// starts with ';' or '#' at its beginning or after white space (so "a;b" and "page#top" stay
// whole). A value in double quotes is the text between them.
QString fileValue(const QString& text) {
    const QString value = text.trimmed();
    if (value.startsWith(QLatin1Char('"'))) {
        const int closing = value.indexOf(QLatin1Char('"'), 1);
        if (closing > 0) return value.mid(1, closing - 1).trimmed();
    }
    static const QRegularExpression comment(QStringLiteral("(^|\\s)[;#]"));
    const int commentStart = value.indexOf(comment);
    return commentStart < 0 ? value : value.left(commentStart).trimmed();
}

// The settings file's keys of its [General] section (or of no section) with their values. Read
// as people write such a file: in UTF-8 with or without a byte-order mark, and with a value
// taken whole, commas included. (QSettings' INI format reads Latin-1 and makes a list of a
// value with commas.)
QHash<QString, QString> readSettingsFile(const QString& path) {
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return values;
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    bool general = true;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            general = line.mid(1, line.size() - 2)
                          .trimmed()
                          .compare(QLatin1String("General"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (!general || equals <= 0) continue;
        values.insert(line.left(equals).trimmed(), fileValue(line.mid(equals + 1)));
    }
    return values;
}

// Each value comes from its environment variable, else from the settings file, else its
// default. A value is taken without surrounding white space, and an empty one counts as not
// set, so that "QUENVARO_APPID=" in a shell does not hide the file's app ID.
class Source {
  public:
    explicit Source(const QProcessEnvironment& environment)
        : environment_(environment), file_(readSettingsFile(settingsFilePath(environment))) {}

    QString value(const char* variable, const char* key, const QString& fallback) const {
        const QString fromEnvironment = environment_.value(QString::fromLatin1(variable)).trimmed();
        if (!fromEnvironment.isEmpty()) return fromEnvironment;
        const QString fromFile = file_.value(QString::fromLatin1(key));
        return fromFile.isEmpty() ? fallback : fromFile;
    }

  private:
    QProcessEnvironment environment_;
    QHash<QString, QString> file_;
};

void readMilliseconds(const Source& source, const char* variable, const char* key, long& target,
                      QStringList& problems) {
    const QString text = source.value(variable, key, QString::number(target));
    bool valid = false;
    const long value = text.toLong(&valid);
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
    const double value = text.toDouble(&valid);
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
    const QString configured = environment.value(QStringLiteral("QUENVARO_SETTINGS")).trimmed();
    if (!configured.isEmpty()) return configured;
    return userSettingsFolder() + QStringLiteral("/quenvaro/settings.ini");
}

Settings loadSettings(const QProcessEnvironment& environment) {
    const Source source(environment);
    Settings settings;
    settings.appid = source.value("QUENVARO_APPID", "appid", settings.appid);
    settings.appseceret = source.value("QUENVARO_SECRET", "appseceret", settings.appseceret);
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
