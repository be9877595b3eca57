#include "rewrite/levels.h"

#include <cstring>

#include "platform/settings.h"
#include "rewrite/client.h"
#include "rewrite/pieces.h"
#include "rewrite/reuse.h"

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

}  // namespace

QString hopName(const Hop& hop) {
    return languageName(hop.from) + QStringLiteral(">>>") + languageName(hop.to);
}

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

Result<QString> runLevel(const Level& level, const QString& content0, RunSink& sink) {
    QString current = content0;
    RunProgress progress;
    progress.steps = int(level.chain.size());
    for (const Hop& hop : level.chain) {
        ++progress.step;
        progress.hopName = hopName(hop);
        const QString from = QString::fromLatin1(hop.from);
        const QString to = QString::fromLatin1(hop.to);
        // A text longer than the account takes in one request goes piece after piece, each one
        // paced request, before the next hop starts.
        const Pieces pieces = cutIntoPieces(current, settings().max_chars);
        progress.pieces = pieces.texts.size();
        QStringList answers;
        for (const QString& piece : pieces.texts) {
            if (sink.stopRequested()) {
                sink.finished(progress.charactersSent, progress.charactersReused);
                return Result<QString>::failure(QString());
            }
            progress.piece = answers.size() + 1;
            sink.progress(progress);
            const Result<PieceAnswer> result = translatePiece(piece, from, to);
            // A request given up for a stop is no failure of the hop: the sink tells the stop,
            // and the piece, never answered, is not counted as sent.
            if (!result && sink.stopRequested()) {
                sink.finished(progress.charactersSent, progress.charactersReused);
                return Result<QString>::failure(QString());
            }
            (result && result->reused ? progress.charactersReused : progress.charactersSent) +=
                codePoints(piece);
            if (!result) {
                const QString where =
                    progress.pieces == 1
                        ? QStringLiteral("第 %1 步（%2）").arg(progress.step).arg(progress.hopName)
                        : QStringLiteral("第 %1 步（%2）第 %3/%4 段")
                              .arg(progress.step)
                              .arg(progress.hopName)
                              .arg(progress.piece)
                              .arg(progress.pieces);
                const QString failure =
                    QStringLiteral("%1失败：%2。本次去重已中止").arg(where, result.error());
                sink.line(failure);
                sink.finished(progress.charactersSent, progress.charactersReused);
                return Result<QString>::failure(failure, result.errorCode());
            }
            answers << result->text;
        }
        current = joinAnswers(pieces, answers, to);
        if (hop.postsLine) sink.line(hopLabel(hop) + current);
    }
    sink.line(QString::fromUtf8(level.completionMessage));
    sink.finished(progress.charactersSent, progress.charactersReused);
    return Result<QString>::success(current);
}

Result<QString> level1(const QString& content0, RunSink& sink) {
    return runLevel(simpleLevel(), content0, sink);
}
Result<QString> level2(const QString& content0, RunSink& sink) {
    return runLevel(intermediateLevel(), content0, sink);
}
Result<QString> level3(const QString& content0, RunSink& sink) {
    return runLevel(advancedLevel(), content0, sink);
}

}  // namespace quenvaro
