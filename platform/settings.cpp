#include "platform/settings.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <memory>
#include <type_traits>

#include "platform/keyring.h"
#include "platform/settings_file.h"
#include "platform/system.h"

namespace quenvaro {
namespace {

// Slower than one request in 100 seconds is no account tier; it would only stall a run.
constexpr double kMinQps = 0.01;
// No request waits longer than ten minutes for its connection or its answer.
constexpr long kMaxTimeLimitMs = 10L * 60 * 1000;

QString timeLimitWanted() {
    return QStringLiteral("应为 1 到 %1 之间的整数毫秒，即 1 毫秒到 10 分钟").arg(kMaxTimeLimitMs);
}

// One reading of the settings, whether its refused values have been told yet, and whether the
// keyring has been asked for its secret.
struct Reading {
    Settings settings;
    bool problemsTold = false;
    bool keyringAsked = false;
};

// Shared, so that a snapshot taken before an event pass outlives a reload made in it.
std::shared_ptr<Reading>& current() {
    static std::shared_ptr<Reading> loaded;
    return loaded;
}

// Each value comes from its environment variable, else from the settings file, else its
// default. A value is taken without surrounding white space, and an empty one counts as not
// set, so that "QUENVARO_APPID=" in a shell does not hide the file's app ID.
class Source {
  public:
    explicit Source(const QProcessEnvironment& environment)
        : environment_(environment), file_(readSettingsFile(settingsFilePath(environment))) {}

    QString value(const char* variable, const char* key, const QString& fallback) const {
        if (inEnvironment(variable)) return fromEnvironment(variable);
        const QString fromFile = file_.values.value(QString::fromLatin1(key));
        return fromFile.isEmpty() ? fallback : fromFile;
    }
    bool inEnvironment(const char* variable) const { return !fromEnvironment(variable).isEmpty(); }
    const QString& fileProblem() const { return file_.problem; }

  private:
    QString fromEnvironment(const char* variable) const {
        return environment_.value(QString::fromLatin1(variable)).trimmed();
    }

    QProcessEnvironment environment_;
    SettingsFileContents file_;
};

// A number from least to most; otherwise the default stays, and the problem says what was
// wanted. Whole numbers are read as such: "1.5" is no count.
template <typename Number>
void readNumber(const Source& source, const char* variable, const char* key, Number& target,
                Number least, Number most, const QString& wanted, QStringList& problems) {
    const QString text = source.value(variable, key, QString::number(target));
    bool valid = false;
    const auto value = [&] {
        if constexpr (std::is_floating_point_v<Number>)
            return text.toDouble(&valid);
        else
            return text.toLongLong(&valid);
    }();
    // Not a number and infinity fail the comparisons.
    if (valid && value >= least && value <= most)
        target = Number(value);
    else
        // One pass over the pattern, so that a "%1" in the refused value stays as it was written.
        problems << QStringLiteral("设置 %1 的值“%2”无效（%3），已使用默认值 %4")
                        .arg(QString::fromLatin1(variable), text, wanted, QString::number(target));
}

template <typename Number>
void readNumber(const Source& source, const char* variable, const char* key, Number& target,
                Number least, const QString& wanted, QStringList& problems) {
    readNumber(source, variable, key, target, least, std::numeric_limits<Number>::max(), wanted,
               problems);
}

// What the service allows each tier of account: requests a second, characters a request.
struct Tier {
    const char* name;
    const char* chineseName;
    double qps;
    int maxChars;
    qint64 freeChars;  // a month's characters without charge
};
constexpr Tier kTiers[] = {
    {"standard", "标准版", 1, 1000, 50000},
    {"advanced", "高级版", 10, 6000, 1000000},
    {"premium", "尊享版", 100, 6000, 2000000},
};

void readTier(const Source& source, Settings& settings) {
    const QString text = source.value("QUENVARO_TIER", "tier", settings.tier);
    for (const Tier& tier : kTiers) {
        if (text.compare(QLatin1String(tier.name), Qt::CaseInsensitive) == 0 ||
            text == QString::fromUtf8(tier.chineseName)) {
            settings.tier = QString::fromLatin1(tier.name);
            settings.qps = tier.qps;
            settings.max_chars = tier.maxChars;
            settings.free_chars = tier.freeChars;
            return;
        }
    }
    settings.problems << QStringLiteral(
                             "设置 QUENVARO_TIER 的值“%1”无效（应为 standard、advanced、premium，"
                             "或标准版、高级版、尊享版），已使用默认值 %2")
                             .arg(text, settings.tier);
}

// on or off: a switch as people write one.
void readSwitch(const Source& source, const char* variable, const char* key, bool& target,
                QStringList& problems) {
    const QString text = source.value(variable, key, QString()).toLower();
    if (text.isEmpty()) return;
    for (const char* on : {"on", "yes", "true", "1"})
        if (text == QLatin1String(on)) {
            target = true;
            return;
        }
    for (const char* off : {"off", "no", "false", "0"})
        if (text == QLatin1String(off)) {
            target = false;
            return;
        }
    problems << QStringLiteral("设置 %1 的值“%2”无效（应为 on 或 off），已使用默认值 %3")
                    .arg(QString::fromLatin1(variable), text,
                         target ? QStringLiteral("on") : QStringLiteral("off"));
}

void readStore(const Source& source, Settings& settings) {
    settings.data_dir = source.value("QUENVARO_DATA", "data_dir", settings.data_dir);
    readSwitch(source, "QUENVARO_STORE", "store", settings.store, settings.problems);
    readNumber(source, "QUENVARO_STORE_DAYS", "store_days", settings.store_days, 1,
               QStringLiteral("应为不小于 1 的整数"), settings.problems);
    readNumber(source, "QUENVARO_STORE_MB", "store_mb", settings.store_mb, 1,
               QStringLiteral("应为不小于 1 的整数"), settings.problems);
    readSwitch(source, "QUENVARO_HISTORY", "history", settings.history, settings.problems);
    readNumber(source, "QUENVARO_FREE_CHARS", "free_chars", settings.free_chars, qint64(0),
               QStringLiteral("应为不小于 0 的整数"), settings.problems);
    readNumber(source, "QUENVARO_PRICE_PER_MILLION", "price_per_million",
               settings.price_per_million, 0.0,
               QStringLiteral("应为不小于 0 的每百万字符价格，单位元"), settings.problems);
}

// The kinds that protection keeps, and the glossary's terms, read from its file here, where the
// program meets its files.
void readProtection(const Source& source, Settings& settings) {
    settings.protect = source.value("QUENVARO_PROTECT", "protect", settings.protect);
    static const QStringList kinds = {"numbers", "citations", "formulas", "latin",
                                      "links",   "titles",    "off",      "none"};
    QStringList unknown;
    for (const QString& word : settings.protect.toLower().split(
             QRegularExpression(QStringLiteral("[,，\\s]+")), Qt::SkipEmptyParts))
        if (!kinds.contains(word)) unknown << word;
    if (!unknown.isEmpty())
        settings.problems << QStringLiteral(
                                 "设置 QUENVARO_PROTECT 中的“%1”无效（可用 numbers、citations、"
                                 "formulas、latin、links、titles，或 off），已略去")
                                 .arg(unknown.join(QStringLiteral("、")));
    settings.glossary = source.value("QUENVARO_GLOSSARY", "glossary", settings.glossary);
    if (settings.glossary.isEmpty()) return;
    QFile file(settings.glossary);
    if (!file.open(QIODevice::ReadOnly)) {
        settings.problems
            << QStringLiteral("术语表“%1”无法读取：%2").arg(settings.glossary, file.errorString());
        return;
    }
    settings.glossary_text = QString::fromUtf8(file.readAll());
}

}  // namespace

bool isAppIdText(const QString& appid) {
    return std::all_of(appid.begin(), appid.end(),
                       [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
}

QString appIdProblem(const QString& where, const QString& appid) {
    return QStringLiteral("%1 的 app ID“%2”无效：app ID 只能由数字组成，请在“账户设置”中改正")
        .arg(where, appid);
}

QString settingsFilePath(const QProcessEnvironment& environment) {
    const QString configured = environment.value(QStringLiteral("QUENVARO_SETTINGS")).trimmed();
    if (!configured.isEmpty()) return configured;
    // Without the user's folder the name would be one at the root of the drive; there is none.
    const QString folder = userSettingsFolder();
    if (folder.isEmpty()) return QString();
    return folder + QStringLiteral("/quenvaro/settings.ini");
}

Settings loadSettings(const QProcessEnvironment& environment) {
    const Source source(environment);
    Settings settings;
    if (!source.fileProblem().isEmpty()) settings.problems << source.fileProblem();
    settings.appid = source.value("QUENVARO_APPID", "appid", settings.appid);
    settings.appidFromEnvironment = source.inEnvironment("QUENVARO_APPID");
    // It goes into the request as it is: anything but digits is no app ID, and is left out.
    if (!isAppIdText(settings.appid)) {
        settings.problems << appIdProblem(settings.appidFromEnvironment
                                              ? QStringLiteral("QUENVARO_APPID")
                                              : QStringLiteral("设置文件中的 appid"),
                                          settings.appid);
        settings.appid.clear();
    }
    settings.appseceret = source.value("QUENVARO_SECRET", "appseceret", settings.appseceret);
    if (source.inEnvironment("QUENVARO_SECRET"))
        settings.secretSource = SecretSource::Environment;
    else if (!settings.appseceret.isEmpty())
        settings.secretSource = SecretSource::File;
    settings.base_url = source.value("QUENVARO_BASE_URL", "base_url", settings.base_url);
    settings.version_url =
        source.value("QUENVARO_VERSION_URL", "version_url", settings.version_url);
    settings.author_url = source.value("QUENVARO_AUTHOR_URL", "author_url", settings.author_url);
    settings.ca_file = source.value("QUENVARO_CA_FILE", "ca_file", settings.ca_file);
    readNumber(source, "QUENVARO_CONNECT_TIMEOUT_MS", "connect_timeout_ms",
               settings.limits.connectTimeoutMs, 1L, kMaxTimeLimitMs, timeLimitWanted(),
               settings.problems);
    readNumber(source, "QUENVARO_TIMEOUT_MS", "timeout_ms", settings.limits.timeoutMs, 1L,
               kMaxTimeLimitMs, timeLimitWanted(), settings.problems);
    // The tier sets the defaults of the rate and the request length.
    readTier(source, settings);
    readNumber(source, "QUENVARO_QPS", "qps", settings.qps, kMinQps,
               QStringLiteral("应为不小于 0.01 的每秒请求数"), settings.problems);
    readNumber(source, "QUENVARO_MAX_CHARS", "max_chars", settings.max_chars, 1,
               QStringLiteral("应为正整数，即每次请求最多的字符数"), settings.problems);
    // The checkers count runs of 13 characters, some of 8 to 15; past 50 nothing would be found.
    readNumber(source, "QUENVARO_MATCH_CHARS", "match_chars", settings.match_chars, 8, 50,
               QStringLiteral("应为 8 到 50 的整数，即连续多少字与原文相同才算重复"),
               settings.problems);
    readSwitch(source, "QUENVARO_MARK_REPEATS", "mark_repeats", settings.mark_repeats,
               settings.problems);
    readNumber(source, "QUENVARO_TARGET_PERCENT", "target_percent", settings.target_percent, -1,
               100, QStringLiteral("应为 0 到 100 的整数，即目标重复率；-1 为不设目标"),
               settings.problems);
    readStore(source, settings);
    readProtection(source, settings);
    return settings;
}

namespace {

// The QUENVARO_SECRET that the first reading took out of the environment; it still wins over
// the keyring and the file when the settings are read again.
QString& secretFromStart() {
    static QString secret;
    return secret;
}

// The program reads its settings once. Then the secret leaves the process environment: the
// programs that the browser hand-off starts, the browser among them, would inherit it, and
// anyone who may read their /proc/PID/environ could read it for as long as they run.
void readOnce() {
    secretFromStart() = qEnvironmentVariable("QUENVARO_SECRET");
    reloadSettings();
    qunsetenv("QUENVARO_SECRET");
}

int& holds() {
    static int count = 0;
    return count;
}
bool& reloadWaiting() {
    static bool waiting = false;
    return waiting;
}

}  // namespace

const Settings& settings() {
    if (!current()) readOnce();
    return current()->settings;
}

std::shared_ptr<const Settings> settingsSnapshot() {
    if (!current()) readOnce();
    return std::shared_ptr<const Settings>(current(), &current()->settings);
}

void reloadSettings() {
    if (holds() > 0) {
        reloadWaiting() = true;
        return;
    }
    reloadWaiting() = false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QUENVARO_SECRET")) && !secretFromStart().isEmpty())
        environment.insert(QStringLiteral("QUENVARO_SECRET"), secretFromStart());
    current() = std::make_shared<Reading>(Reading{loadSettings(environment)});
}

SettingsHold::SettingsHold() {
    if (!current()) readOnce();
    ++holds();
}

SettingsHold::~SettingsHold() {
    if (--holds() == 0 && reloadWaiting()) reloadSettings();
}

bool settingsHeld() { return holds() > 0; }

void completeSecretFromKeyring() {
    if (!current()) readOnce();
    // The keyring's wait turns the event loop; should the settings be read anew meanwhile, the
    // secret goes into the reading that asked, which stays alive until then.
    const std::shared_ptr<Reading> asking = current();
    Reading& reading = *asking;
    Settings& held = reading.settings;
    if (held.secretSource == SecretSource::Environment || held.appid.isEmpty() ||
        reading.keyringAsked)
        return;
    reading.keyringAsked = true;
    const Result<std::optional<QString>> stored = readKeyringSecret(held.appid);
    if (stored && stored->has_value() && !(*stored)->isEmpty()) {
        held.appseceret = **stored;
        held.secretSource = SecretSource::Keyring;
    }
}

QStringList untoldSettingProblems() {
    if (!current()) readOnce();
    if (current()->problemsTold) return QStringList();
    current()->problemsTold = true;
    return current()->settings.problems;
}

QString tierChineseName(const QString& tier) {
    for (const Tier& known : kTiers)
        if (tier == QLatin1String(known.name)) return QString::fromUtf8(known.chineseName);
    return QString();
}

qint64 tierFreeCharacters(const QString& tier) {
    for (const Tier& known : kTiers)
        if (tier == QLatin1String(known.name)) return known.freeChars;
    return kTiers[0].freeChars;
}

QString missingCredentials(const Settings& settings) {
    QStringList missing;
    QStringList elsewhere;
    if (settings.appid.isEmpty()) {
        missing << QStringLiteral("app ID");
        elsewhere << QStringLiteral("QUENVARO_APPID 或设置文件中的 appid");
    }
    if (settings.appseceret.isEmpty()) {
        missing << QStringLiteral("密钥");
        elsewhere << QStringLiteral("QUENVARO_SECRET 或设置文件中的 appseceret");
    }
    if (missing.isEmpty()) return QString();
    return QStringLiteral("未设置翻译服务的%1，请在“账户设置”中填写后再开始去重（也可以用 %2）")
        .arg(missing.join(QStringLiteral("和")), elsewhere.join(QStringLiteral("、")));
}

}  // namespace quenvaro
