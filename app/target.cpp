#include "app/target.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcessEnvironment>
#include <QSpinBox>

#include "app/names.h"
#include "platform/settings.h"
#include "platform/settings_file.h"
#include "ui_quenvaroUI.h"

namespace quenvaro {
namespace {

constexpr int kNoTarget = -1;
const char* const kTargetKey = "target_percent";

QSpinBox*& targetBox() {
    static QSpinBox* box = nullptr;
    return box;
}

// The choice is kept in the settings file, changing only its own line; "不设目标" removes it.
void keepTarget(int percent) {
    const QString path = settingsFilePath(QProcessEnvironment::systemEnvironment());
    const bool holdsSecret = readSettingsFile(path).values.contains(QStringLiteral("appseceret"));
    const QString key = QString::fromLatin1(kTargetKey);
    const Result<QByteArray> written =
        percent == kNoTarget
            ? writeSettingsFile(path, {}, holdsSecret, {key})
            : writeSettingsFile(path, {{key, QString::number(percent)}}, holdsSecret);
    if (!written) post(written.error());
}

}  // namespace

void setUpTargetBox() {
    auto* box = new QSpinBox(MainWindow);
    box->setObjectName(QStringLiteral("targetPercent"));
    box->setRange(kNoTarget, 100);
    box->setSpecialValueText(QStringLiteral("不设目标"));
    box->setSuffix(QStringLiteral("%"));
    box->setValue(settings().target_percent);
    // The box's own size leaves its numbers room for the suffix and a space, but "不设目标" only a
    // cursor's width, and the line edit's margins then cut its first and last characters.
    box->setMinimumWidth(box->sizeHint().width() +
                         box->fontMetrics().horizontalAdvance(QStringLiteral("  ")));
    box->setAccessibleName(QStringLiteral("目标重复率"));
    box->setToolTip(
        QStringLiteral("去重后重复率仍高于目标时，仍与原文连续相同的句子单独用下一等级重做，"
                       "已经不重复的句子保留"));
    auto* label = new QLabel(QStringLiteral("目标重复率"), MainWindow);
    label->setBuddy(box);
    // Under the levels, over the output view's right edge: the row between them is empty and
    // higher than the box, so no other widget of the form moves.
    auto* beside = new QHBoxLayout;
    beside->setSpacing(4);
    beside->addWidget(label);
    beside->addWidget(box);
    ui->centralLayout->addLayout(beside, 2, 5, Qt::AlignRight | Qt::AlignVCenter);
    QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), keepTarget);
    targetBox() = box;
}

std::optional<double> chosenTarget() {
    if (!targetBox() || targetBox()->value() == kNoTarget) return std::nullopt;
    return double(targetBox()->value());
}

}  // namespace quenvaro
