#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>

class Ui_AccountDialog;

namespace quenvaro {

class Translation;

// The account dialog "账户设置": the app ID, the secret key, the service tier, a test of what is
// typed, and saving it. The secret goes into the keyring, or into the settings file (then
// readable by its owner only) when no keyring answers and the user chooses so; the app ID and
// the tier go into the settings file. Saving starts nothing: the next run uses the new account.
class AccountDialog : public QDialog {
    Q_OBJECT

  public:
    explicit AccountDialog(QWidget* parent = nullptr);
    ~AccountDialog() override;

    // A run has begun or ended: the test waits while one is going.
    void showRunState();
    // Opened by the start button: says first that an account is needed before the first run.
    void showAccountNeeded();

  public slots:
    void done(int result) override;

  private:
    void addMonthUsage();
    void showAppIdHint();
    void showSecret(bool shown);
    void fillFromKeyring();
    void offerFileFallback(const QString& reason);
    void test();
    void save();
    bool appIdComplete() const;
    void setBusy(bool busy);
    void showTestOutcome(const QString& outcome);
    void clearTestOutcome();

    std::unique_ptr<Ui_AccountDialog> form_;
    QString settingsPath_;
    bool fileHoldsSecret_ = false;
    // Asking the keyring: the dialog cannot be closed until it has answered.
    bool busy_ = false;
    // The test under way, while it waits for its answer: closing abandons it, and the dialog
    // closes, with this result, as soon as the test has returned.
    Translation* test_ = nullptr;
    std::optional<int> closeWanted_;
};

// Opens the dialog over the main window and returns at once; raises it when it is open.
void openAccountDialog();
// The same for the start button, when no account is set: the dialog says why it opened.
void openAccountDialogForFirstRun();
// The open dialog, or nothing.
AccountDialog* openedAccountDialog();

// The rewrite command tells the open dialog when a run begins and ends.
void accountDialogRunChanged();

// The values of the setting tier, in the order of the dialog's list.
QString tierKey(int index);
// The index of a tier in the dialog's list, from its key or its Chinese name; the standard tier
// when the text names none.
int tierIndex(const QString& text);

}  // namespace quenvaro
