// Sentences for a stand-in that rewords (standin::Config::rewordSentences), shared by the tests
// of the escalation and of the window's units. Each is long enough to repeat by the
// 13-character rule; 【顽N】 keeps one as it is for its first N hops, so 3 passes at 中级去重, 8 at
// 高级去重 and 99 at none.
#pragma once

#include <QString>
#include <algorithm>

namespace quenvaro::testing {

inline const QString kPlain1 = QStringLiteral("研究表明该方法在多个数据集上效果显著。");
inline const QString kStubborn3 = QStringLiteral("【顽3】实验结果进一步验证了模型的稳定性。");
inline const QString kPlain2 = QStringLiteral("我们还比较了其他几种常见的基线方法。");
inline const QString kStubborn8 = QStringLiteral("【顽8】训练过程中的损失曲线下降得十分平稳。");
inline const QString kStubborn99 = QStringLiteral("【顽99】未来的工作将扩展到更大规模的语料上。");
inline const QString kPlain3 = QStringLiteral("最后一段总结了全文的主要贡献与不足之处。");

// What the stand-in makes of a sentence that it rewords.
inline QString reworded(const QString& sentence) {
    QString body = sentence.chopped(1);
    std::reverse(body.begin(), body.end());
    return body + sentence.right(1);
}

}  // namespace quenvaro::testing
