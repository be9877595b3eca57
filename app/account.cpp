#include "app/account.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>

#include "app/names.h"
#include "platform/keyring.h"
#include "platform/settings.h"
#include "platform/settings_file.h"
#include "rewrite/pace.h"
#include "rewrite/translation.h"
#include "store/ledger.h"
#include "ui_account.h"

namespace quenvaro {
namespace {

constexpr int kAppIdDigits = 17;

// The row order must match the combo box, whose index is used directly as a row number. The keys
// are what the settings file stores.
const struct {
    const char* key;
    const char* name;
} kTiers[] = {{"standard", "标准版"}, {"advanced", "高级版"}, {"premium", "尊享版"}};

// The pointer turns null by itself when the main window destroys its child dialog, so callers get
// a live dialog or null.
QPointer<AccountDialog>& dialogOpen() {
    static QPointer<AccountDialog> dialog;
    return dialog;
}

// Under the launch command, which marks the variables it set for its local stand-in.
bool standinInUse() { return qEnvironmentVariable("QUENVARO_LOCAL_STANDIN") == QLatin1String("1"); }

// The variables that win over what the dialog keeps, as one note; empty when none is set.
QString environmentNote() {
    // The launch command sets the app ID and secret of the local stand-in it starts, and says
    // so: the user set nothing, and reads what is really in use.
    if (standinInUse())
        return QStringLiteral(
            "正在使用本机的模拟翻译服务：启动命令（tools/launch.sh）没有找到您的账户，就启动了它，"
            "并为它设定了 APP ID 和密钥。在这里保存您的账户后，重新运行启动命令即改用您的账户。");
    QStringList names;
    if (settings().appidFromEnvironment) names << QStringLiteral("QUENVARO_APPID");
    if (settings().secretSource == SecretSource::Environment)
        names << QStringLiteral("QUENVARO_SECRET");
    if (!qEnvironmentVariable("QUENVARO_TIER").trimmed().isEmpty())
        names << QStringLiteral("QUENVARO_TIER");
    if (names.isEmpty()) return QString();
    return QStringLiteral(
               "环境变量 %1 已设置，运行时以环境变量为准；这里保存的值要等不再设置它们时才会用到。")
        .arg(names.join(QStringLiteral("、")));
}

QString keyringPlace() {
    return QStringLiteral(
        "保存时，密钥存入系统密钥环（服务 quenvaro，账户为 APP ID），不写入设置文件。");
}

}  // namespace

// Clamps the index: -1, a combo box with nothing selected, becomes 0 and gives "standard"; 3
// becomes 2 and gives "premium".
QString tierKey(int index) {
    return QString::fromLatin1(kTiers[qBound(0, index, int(std::size(kTiers)) - 1)].key);
}

// Keys match in any letter case but the Chinese names only exactly, so " Advanced " gives 1.
int tierIndex(const QString& text) {
    const QString wanted = text.trimmed();
    for (int index = 0; index < int(std::size(kTiers)); ++index)
        if (wanted.compare(QLatin1String(kTiers[index].key), Qt::CaseInsensitive) == 0 ||
            wanted == QString::fromUtf8(kTiers[index].name))
            return index;
    return 0;
}

AccountDialog::AccountDialog(QWidget* parent)
    : QDialog(parent),
      form_(std::make_unique<Ui_AccountDialog>()),
      settingsPath_(settingsFilePath(QProcessEnvironment::systemEnvironment())) {
    form_->setupUi(this);
    form_->appIdEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kAppIdDigits)), this));

    const QString note = environmentNote();
    form_->environmentNote->setText(note);
    if (standinInUse())
        form_->environmentNote->setAccessibleName(QStringLiteral("本机模拟服务说明"));
    form_->environmentNote->setVisible(!note.isEmpty());

    // The dialog shows what it keeps: the settings file's values, and the secret from the
    // keyring once it has answered.
    const SettingsFileContents file = readSettingsFile(settingsPath_);
    const QString fileSecret = file.values.value(QStringLiteral("appseceret"));
    fileHoldsSecret_ = !fileSecret.isEmpty();
    QString appid = file.values.value(QStringLiteral("appid")).trimmed();
    QStringList problems;
    if (!file.problem.isEmpty()) problems << file.problem;
    // The field takes digits only; what the file holds otherwise is told rather than dropped.
    if (!isAppIdText(appid) || appid.size() > kAppIdDigits) {
        problems << appIdProblem(QStringLiteral("设置文件中的 appid"), appid);
        appid.clear();
    }
    form_->appIdEdit->setText(appid);
    form_->secretEdit->setText(fileSecret);
    form_->tierCombo->setCurrentIndex(tierIndex(file.values.value(QStringLiteral("tier"))));
    form_->keyringNote->setText(keyringPlace());
    addMonthUsage();
    form_->fileFallback->setVisible(false);
    form_->saveResult->setText(problems.join(QLatin1Char('\n')));
    form_->saveResult->setVisible(!problems.isEmpty());

    connect(form_->appIdEdit, &QLineEdit::textChanged, this, &AccountDialog::showAppIdHint);
    connect(form_->showSecretButton, &QPushButton::toggled, this, &AccountDialog::showSecret);
    connect(form_->testButton, &QPushButton::clicked, this, &AccountDialog::test);
    connect(form_->saveButton, &QPushButton::clicked, this, &AccountDialog::save);
    connect(form_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // An outcome is of what was typed when the test ran; once that changes, it would mislead.
    connect(form_->appIdEdit, &QLineEdit::textEdited, this, &AccountDialog::clearTestOutcome);
    connect(form_->secretEdit, &QLineEdit::textEdited, this, &AccountDialog::clearTestOutcome);
    connect(form_->tierCombo, QOverload<int>::of(&QComboBox::activated), this,
            &AccountDialog::clearTestOutcome);
    showAppIdHint();
    showRunState();
    form_->appIdEdit->setFocus();
    // Asked once the dialog is on screen: the keyring may take a moment, or ask the user to
    // unlock it.
    if (!appid.isEmpty()) QTimer::singleShot(0, this, &AccountDialog::fillFromKeyring);
}

// Defined here because the header only declares Ui_AccountDialog, and unique_ptr needs the
// complete type to delete it.
AccountDialog::~AccountDialog() = default;

void AccountDialog::addMonthUsage() {
    auto* usage = new QLabel(this);
    usage->setObjectName(QStringLiteral("monthUsage"));
    usage->setTextFormat(Qt::PlainText);
    usage->setWordWrap(true);
    QString text = monthLine(settings().appid) +
                   QStringLiteral("\n只计本机提交的字符：同一账户在其他电脑或程序上的用量看不到。");
    const QString placeholders = placeholderLine();
    if (!placeholders.isEmpty()) text += QLatin1Char('\n') + placeholders;
    usage->setText(text);
    form_->dialogLayout->insertWidget(form_->dialogLayout->indexOf(form_->keyringNote), usage);
}

// The dialog's waits (the keyring's jobs, the test's turns of the traffic) run event passes, so
// Esc, 取消, the title bar's close button and the main window's close can all come in the middle
// of one. The dialog is deleted once it has finished, so it never finishes while a wait of its
// own is on the stack: asking the keyring, it stays until the keyring answers; testing, closing
// abandons the test at once, whether its request is out, waiting for its slot or for a retry,
// and the dialog finishes as soon as the test has returned, within the pass.
void AccountDialog::done(int result) {
    if (busy_) return;
    if (test_) {
        closeWanted_ = result;
        test_->abandon();
        return;
    }
    QDialog::done(result);
}

void AccountDialog::showAccountNeeded() {
    auto* note = findChild<QLabel*>(QStringLiteral("accountNeededNote"));
    if (!note) {
        note = new QLabel(
            QStringLiteral("开始第一次去重之前，需要先填写翻译服务的账户：APP ID 和密钥。"), this);
        note->setObjectName(QStringLiteral("accountNeededNote"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        form_->dialogLayout->insertWidget(0, note);
    }
    note->show();
}

void AccountDialog::showTestOutcome(const QString& outcome) {
    form_->testResult->setText(outcome);
    // A screen reader reads the label by its name, so the name carries the outcome, and the
    // change is announced as an alert, as the outcome comes without the user moving to it.
    form_->testResult->setAccessibleName(
        outcome.isEmpty() ? QStringLiteral("测试结果") : QStringLiteral("测试结果：") + outcome);
    form_->testResult->setAccessibleDescription(outcome);
    if (outcome.isEmpty()) return;
    QAccessibleEvent changed(form_->testResult, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    QAccessibleEvent alert(form_->testResult, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void AccountDialog::clearTestOutcome() {
    if (test_ || settingsHeld()) return;
    showTestOutcome(QString());
}

bool AccountDialog::appIdComplete() const {
    return form_->appIdEdit->text().size() == kAppIdDigits;
}

// With 12 digits typed the hint asks for 5 more; at 17 it reports the format as correct and Save
// is enabled unless the keyring is being asked.
void AccountDialog::showAppIdHint() {
    const int digits = form_->appIdEdit->text().size();
    if (digits == 0)
        form_->appIdHint->setText(QStringLiteral("请填写 %1 位数字").arg(kAppIdDigits));
    else if (digits < kAppIdDigits)
        form_->appIdHint->setText(QStringLiteral("还差 %1 位数字").arg(kAppIdDigits - digits));
    else
        form_->appIdHint->setText(QStringLiteral("格式正确"));
    form_->saveButton->setEnabled(!busy_ && appIdComplete());
}

void AccountDialog::showSecret(bool shown) {
    form_->secretEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    form_->showSecretButton->setText(shown ? QStringLiteral("隐藏") : QStringLiteral("显示"));
    form_->showSecretButton->setAccessibleName(shown ? QStringLiteral("隐藏密钥")
                                                     : QStringLiteral("显示密钥"));
}

void AccountDialog::showRunState() {
    const bool running = settingsHeld();
    form_->testButton->setEnabled(!busy_ && !running);
    if (running)
        showTestOutcome(
            QStringLiteral("正在去重，本次去重结束后才能测试（测试的请求不插进去重的请求之间）"));
    else if (form_->testResult->text().startsWith(QStringLiteral("正在去重")))
        showTestOutcome(QString());
}

void AccountDialog::setBusy(bool busy) {
    // Set before the two calls below, which read it to decide whether Save and Test are enabled.
    busy_ = busy;
    form_->cancelButton->setEnabled(!busy);
    showAppIdHint();
    showRunState();
}

void AccountDialog::fillFromKeyring() {
    const QString appid = form_->appIdEdit->text();
    setBusy(true);
    // An error offers the settings file instead; an answer without a secret is no error and leaves
    // the field as it is.
    const Result<std::optional<QString>> stored = readKeyringSecret(appid);
    setBusy(false);
    if (!stored) {
        offerFileFallback(stored.error());
        return;
    }
    // What the user typed meanwhile, or another app ID, is not overwritten.
    if (stored->has_value() && !form_->secretEdit->isModified() &&
        form_->appIdEdit->text() == appid)
        form_->secretEdit->setText(**stored);
}

// Both values go into one arg() call, so a "%2" inside the reason is not taken for a placeholder.
void AccountDialog::offerFileFallback(const QString& reason) {
    form_->keyringNote->setText(
        QStringLiteral(
            "%1。可以把密钥保存在设置文件 %2 中，该文件将设为仅本人可读写：勾选下面一项后"
            "按“保存”。")
            .arg(reason, settingsPath_));
    form_->fileFallback->setVisible(true);
    // Ticked in advance when the file already held a secret, so saving again keeps using that
    // place.
    if (fileHoldsSecret_) form_->fileFallback->setChecked(true);
}

void AccountDialog::test() {
    if (settingsHeld()) return showRunState();
    const QString secret = form_->secretEdit->text().trimmed();
    if (!appIdComplete() || secret.isEmpty()) {
        showTestOutcome(QStringLiteral("请先填写 17 位数字的 APP ID 和密钥"));
        return;
    }
    Settings typed = settings();
    typed.appid = form_->appIdEdit->text();
    typed.appseceret = secret;
    showTestOutcome(QStringLiteral("正在测试……"));
    form_->testButton->setEnabled(false);
    // Through the traffic as a run's pieces go: the same pace, retries and stop. Its turns run
    // event passes; done() keeps the dialog alive until the test has returned.
    Translation request(translationTraffic(), typed, QStringLiteral("你好"), QStringLiteral("zh"),
                        QStringLiteral("en"));
    // Each retry is told where the outcome goes.
    request.onRetry = [this](const AttemptFailure& failure, std::chrono::milliseconds wait,
                             int retry) {
        showTestOutcome(retryLine(QStringLiteral("测试"), failure, wait, retry));
    };
    test_ = &request;
    const Result<QString> translation = request.run();
    test_ = nullptr;
    if (closeWanted_) return QDialog::done(*closeWanted_);
    showTestOutcome(translation ? QStringLiteral("测试成功：“你好”译为“%1”").arg(*translation)
                                : QStringLiteral("测试失败：%1").arg(translation.error()));
    showRunState();
}

void AccountDialog::save() {
    if (busy_ || !appIdComplete()) return;
    const QString appid = form_->appIdEdit->text();
    const QString secret = form_->secretEdit->text().trimmed();
    const bool intoFile = form_->fileFallback->isVisible() && form_->fileFallback->isChecked();
    form_->saveResult->clear();
    form_->saveResult->setVisible(false);

    if (!secret.isEmpty() && !intoFile) {
        setBusy(true);
        const Result<QString> stored = storeKeyringSecret(appid, secret);
        setBusy(false);
        // The user said no to the keyring's prompt: told as such, with no other place offered.
        if (!stored && stored.error() == keyringStoreCancelled()) {
            form_->saveResult->setText(stored.error());
            form_->saveResult->setVisible(true);
            return;
        }
        if (!stored) {
            offerFileFallback(QStringLiteral("无法把密钥存入系统密钥环：%1").arg(stored.error()));
            form_->fileFallback->setFocus();
            return;
        }
    }

    SettingsChanges changes = {{QStringLiteral("appid"), appid},
                               {QStringLiteral("tier"), tierKey(form_->tierCombo->currentIndex())}};
    if (intoFile && !secret.isEmpty()) changes.append({QStringLiteral("appseceret"), secret});
    // Once the keyring holds the secret, an older one left in the file would only be used,
    // unseen, on a day the keyring does not answer.
    const bool secretLeavesFile = !intoFile && !secret.isEmpty() && fileHoldsSecret_;
    QStringList removed;
    if (secretLeavesFile) removed << QStringLiteral("appseceret");
    // A file that holds the secret, now or from before, is for its owner's eyes only.
    const bool ownerOnly = intoFile || fileHoldsSecret_;
    const Result<QByteArray> written =
        writeSettingsFile(settingsPath_, changes, ownerOnly, removed);
    if (!written) {
        form_->saveResult->setText(written.error());
        form_->saveResult->setVisible(true);
        return;
    }
    reloadSettings();
    if (secretLeavesFile) {
        // The line's event pass may close the dialog; it is looked at again after it.
        const QPointer<AccountDialog> alive(this);
        post(QStringLiteral("密钥已存入系统密钥环，设置文件 %1 中原有的密钥（appseceret）已删除")
                 .arg(settingsPath_));
        if (!alive) return;
    }
    accept();
}

void openAccountDialog() {
    if (AccountDialog* open = dialogOpen()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new AccountDialog(MainWindow);
    dialogOpen() = dialog;
    // The pointer is cleared at once because deleteLater() waits for the event loop; a request in
    // between then makes a new dialog instead of raising the finished one. Deleting directly would
    // destroy the dialog while it is still emitting this signal.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        dialogOpen().clear();
        dialog->deleteLater();
    });
    dialog->open();
}

void openAccountDialogForFirstRun() {
    openAccountDialog();
    if (AccountDialog* open = dialogOpen()) open->showAccountNeeded();
}

AccountDialog* openedAccountDialog() { return dialogOpen(); }

void accountDialogRunChanged() {
    if (AccountDialog* open = dialogOpen()) open->showRunState();
}

}  // namespace quenvaro
