#include "rewrite/levels.h"

#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTextEdit>
#include <cstring>

#include "app/names.h"
#include "platform/settings.h"
#include "rewrite/client.h"

namespace quenvaro {
namespace {

QString languageName(const char* code) {
    static const struct {
        const char* code;
        const char* name;
    } names[] = {{"zh", "中文"},   {"en", "英文"},        {"de", "德语"},
                 {"jp", "日语"},   {"pt", "葡萄牙语"},    {"it", "意大利语"},
                 {"pl", "波兰语"}, {"bul", "保加利亚语"}, {"est", "爱沙尼亚语"}};
    for (const auto& entry : names)
        if (std::strcmp(entry.code, code) == 0) return QString::fromUtf8(entry.name);
    return QString::fromLatin1(code);
}

QString hopName(const Hop& hop) {
    return languageName(hop.from) + QStringLiteral(">>>") + languageName(hop.to);
}

const Level* checkedLevel() {
    if (l1->isChecked()) return &simpleLevel();
    if (l2->isChecked()) return &intermediateLevel();
    if (l3->isChecked()) return &advancedLevel();
    return nullptr;
}

// Settings that were refused are told once, at the first rewrite, where the user looks.
void postSettingProblemsOnce() {
    for (const QString& problem : untoldSettingProblems()) post(problem);
}

}  // namespace

const Level& simpleLevel() {
    static const Level level{"选择了简单去重",
                             "简单去重已完成！请查看输出窗口",
                             {{"zh", "en", true}, {"en", "de", true}, {"de", "zh", true}}};
    return level;
}

const Level& intermediateLevel() {
    static const Level level{"选择了中级去重",
                             "中级去重已完成！请查看输出窗口",
                             {{"zh", "en", true},
                              {"en", "de", true},
                              {"de", "jp", true},
                              {"jp", "pt", true},
                              {"pt", "zh", false}}};
    return level;
}

const Level& advancedLevel() {
    static const Level level{"选择了高级去重",
                             "超级去重已完成！请查看输出窗口",
                             {{"zh", "en", true},
                              {"en", "de", true},
                              {"de", "jp", true},
                              {"jp", "pt", true},
                              {"pt", "it", true},
                              {"it", "pl", true},
                              {"pl", "bul", true},
                              {"bul", "est", true},
                              {"est", "zh", false}}};
    return level;
}

QString hopLabel(const Hop& hop) { return hopName(hop) + QStringLiteral("完成："); }

std::optional<QString> runLevel(const Level& level, const QString& content0) {
    QString current = content0;
    int step = 0;
    for (const Hop& hop : level.chain) {
        ++step;
        const Result<QString> result =
            translate(current, QString::fromLatin1(hop.from), QString::fromLatin1(hop.to));
        if (!result) {
            post(QStringLiteral("第 %1 步（%2）失败：%3。本次去重已中止")
                     .arg(step)
                     .arg(hopName(hop), result.error()));
            return std::nullopt;
        }
        current = *result;
        if (hop.postsLine) post(hopLabel(hop) + current);
    }
    post(QString::fromUtf8(level.completionMessage));
    return current;
}

std::optional<QString> level1(const QString& content0) { return runLevel(simpleLevel(), content0); }
std::optional<QString> level2(const QString& content0) {
    return runLevel(intermediateLevel(), content0);
}
std::optional<QString> level3(const QString& content0) {
    return runLevel(advancedLevel(), content0);
}

void buttonClicked() {
    // The log's pending-event passes let a second click through while a run is between
    // hops; it must not start a run inside the run.
    static bool running = false;
    if (running) return;
    const QScopedValueRollback<bool> busy(running, true);

    postSettingProblemsOnce();
    const QString content0 = edit_text->toPlainText();
    if (content0.isEmpty()) {
        post(QStringLiteral("翻译内容为空！"));
        return;
    }
    const Level* level = checkedLevel();
    if (!level) {
        post(QStringLiteral("请先选择等级！"));
        return;
    }
    const QString missing = missingCredentials(settings());
    if (!missing.isEmpty()) {
        post(missing);
        return;
    }
    post(QString::fromUtf8(level->selectionMessage));
    // As plain text, the view shows exactly what the last hop returned, and that is what the
    // user copies.
    if (const std::optional<QString> result = runLevel(*level, content0))
        out->setPlainText(*result);
}

void connectStartButton() { QObject::connect(trans, &QPushButton::clicked, buttonClicked); }

}  // namespace quenvaro
