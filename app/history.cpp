/*
 * Shows past runs in a dialog where they can be searched, restored to the window or deleted, and
 * does the window's bookkeeping around a run. Before a run, costAccepted puts the estimate to the
 * user if it passes the allowance; afterwards recordWindowRun stores the run, and updateWindowRun
 * can replace its result by the id that was returned. Both bring an open dialog up to date through
 * one shared guarded pointer. The dialog keeps no entries of its own: rows carry ids, and the list
 * is read anew from the store after each change. Calls into the store are followed by a check for
 * an untold database notice, which goes to the progress log.
 */
#include "app/history.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/command.h"
#include "app/files.h"
#include "app/marks.h"
#include "app/names.h"
#include "app/run_units.h"
#include "app/target.h"
#include "platform/settings.h"
#include "rewrite/escalate.h"
#include "rewrite/estimate.h"
#include "rewrite/levels.h"
#include "store/answers.h"
#include "store/database.h"
#include "store/history.h"
#include "store/ledger.h"

namespace quenvaro {
namespace {

// The pointer turns null by itself when the dialog is destroyed, even along with its parent
// window, so callers need only test it before use.
QPointer<HistoryDialog>& historyOpen() {
    static QPointer<HistoryDialog> dialog;
    return dialog;
}

// A level without a title is shown by its number, so the column is not left blank.
QString levelName(int level) {
    const QString name = levelShortTitle(level);
    return name.isEmpty() ? QString::number(level) : name;
}

// Told where the user looks, once each.
void postDatabaseNotice() {
    const QString notice = untoldDatabaseNotice();
    if (!notice.isEmpty()) post(notice);
}

// Compares addresses, not contents: the caller must pass the very object that advancedLevel() or
// intermediateLevel() returns. A copy of either would be numbered 1.
int levelNumber(const Level& level) {
    if (&level == &advancedLevel()) return 3;
    if (&level == &intermediateLevel()) return 2;
    return 1;
}

// Columns 0 and 1, date and level, are written as plain numbers below. All of them must keep step
// with the header labels and the column count given in the constructor.
constexpr int kFileColumn = 2;
constexpr int kOriginalColumn = 3;
constexpr int kResultColumn = 4;
constexpr int kRateColumn = 5;
constexpr int kCharactersColumn = 6;

// A text's first characters on one line, with "…" when there is more of it.
QString preview(const QString& start, qint64 characters) {
    // The full count is compared with the start as it was handed in, not with the simplified text:
    // collapsing spaces shortens that too, and would add "…" to a text shown whole. A start of 80
    // characters out of 200 gets the mark, 80 out of 80 does not.
    QString shown = start.simplified();
    if (characters > start.size()) shown += QStringLiteral("…");
    return shown;
}

// The flags leave out editing, and the caller hands the item to the table, which then owns it.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

// Builds the widgets, connects them and only then fills the list, since refresh() touches the
// list, the label and the buttons. Every edit of the search field runs refresh() again.
HistoryDialog::HistoryDialog(QWidget* parent)
    : QDialog(parent),
      search_(new QLineEdit(this)),
      list_(new QTableWidget(0, 7, this)),
      nothingFound_(new QLabel(this)),
      restore_(new QPushButton(QStringLiteral("恢复到窗口"), this)),
      delete_(new QPushButton(QStringLiteral("删除"), this)),
      deleteAll_(new QPushButton(QStringLiteral("全部删除"), this)) {
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(QStringLiteral("历史记录"));
    resize(640, 420);
    search_->setObjectName(QStringLiteral("historySearch"));
    search_->setPlaceholderText(QStringLiteral("在原文和结果中搜索"));
    search_->setClearButtonEnabled(true);
    list_->setObjectName(QStringLiteral("historyList"));
    list_->setHorizontalHeaderLabels({QStringLiteral("日期"), QStringLiteral("等级"),
                                      QStringLiteral("文件"), QStringLiteral("原文"),
                                      QStringLiteral("结果"), QStringLiteral("重复率"),
                                      QStringLiteral("字符")});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->setVisible(false);
    list_->horizontalHeader()->setSectionResizeMode(kOriginalColumn, QHeaderView::Stretch);
    list_->horizontalHeader()->setSectionResizeMode(kResultColumn, QHeaderView::Stretch);
    nothingFound_->setObjectName(QStringLiteral("historyNothingFound"));
    nothingFound_->setTextFormat(Qt::PlainText);
    nothingFound_->setAlignment(Qt::AlignCenter);
    nothingFound_->hide();
    list_->setWordWrap(false);
    restore_->setObjectName(QStringLiteral("historyRestore"));
    delete_->setObjectName(QStringLiteral("historyDelete"));
    deleteAll_->setObjectName(QStringLiteral("historyDeleteAll"));
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    // Push buttons in a dialog are auto-default, so without this the Enter key could press 关闭 and
    // close the dialog.
    close->setAutoDefault(false);

    // The setting is read once, here: a dialog already open keeps the note it was built with.
    auto* note = new QLabel(
        settings().history ? QStringLiteral("历史记录保存在本机的 %1 中，含原文与结果。")
                                 .arg(QDir::toNativeSeparators(databasePath()))
                           : QStringLiteral("历史记录已关闭（history=off），新的去重不再记录。"),
        this);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(restore_);
    buttons->addWidget(delete_);
    buttons->addWidget(deleteAll_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search_);
    layout->addWidget(list_, 1);
    layout->addWidget(nothingFound_);
    layout->addWidget(note);
    layout->addLayout(buttons);

    connect(search_, &QLineEdit::textChanged, this, &HistoryDialog::refresh);
    connect(list_, &QTableWidget::itemSelectionChanged, this, &HistoryDialog::showChoice);
    connect(list_, &QTableWidget::cellDoubleClicked, this, &HistoryDialog::restoreChosen);
    connect(restore_, &QPushButton::clicked, this, &HistoryDialog::restoreChosen);
    connect(delete_, &QPushButton::clicked, this, &HistoryDialog::deleteChosen);
    connect(deleteAll_, &QPushButton::clicked, this, &HistoryDialog::deleteAll);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    refresh();
}

// Rebuilds every row from the store for the current search text. The selection does not survive
// this, so the buttons that depend on it are set again at the end.
void HistoryDialog::refresh() {
    list_->setRowCount(0);
    for (const HistoryEntry& entry : historyList(search_->text())) {
        const int row = list_->rowCount();
        list_->insertRow(row);
        QTableWidgetItem* date =
            cell(entry.finishedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        // The entry's id travels in the date cell; chosenId() reads it back from column 0 of the
        // selected row.
        date->setData(Qt::UserRole, entry.id);
        list_->setItem(row, 0, date);
        // A run whose units went on tells the levels it reached.
        list_->setItem(
            row, 1,
            cell(entry.lastLevel > entry.level
                     ? levelName(entry.level) + QStringLiteral("→") + levelName(entry.lastLevel)
                     : levelName(entry.level)));
        // Runs of the same text are told apart by their results and figures.
        QTableWidgetItem* file = cell(QFileInfo(entry.fileName).fileName());
        file->setToolTip(QDir::toNativeSeparators(entry.fileName));
        list_->setItem(row, kFileColumn, file);
        list_->setItem(row, kOriginalColumn,
                       cell(preview(entry.original, entry.originalCharacters)));
        list_->setItem(row, kResultColumn, cell(preview(entry.result, entry.resultCharacters)));
        list_->setItem(
            row, kRateColumn,
            cell(entry.repeatRate ? QString::number(*entry.repeatRate, 'f', 1) + QLatin1Char('%')
                                  : QStringLiteral("—")));
        // The cell counts the whole original, while the tooltip splits the run's characters into
        // those submitted and those reused.
        QTableWidgetItem* characters = cell(groupedCount(entry.originalCharacters));
        characters->setToolTip(
            QStringLiteral("提交 %1 字符，复用已保存的 %2 字符")
                .arg(groupedCount(entry.charactersSent), groupedCount(entry.charactersReused)));
        list_->setItem(row, kCharactersColumn, characters);
    }
    const bool empty = list_->rowCount() == 0;
    nothingFound_->setText(search_->text().isEmpty() ? QStringLiteral("还没有历史记录")
                                                     : QStringLiteral("没有找到"));
    nothingFound_->setVisible(empty);
    // Done after the rows are in, as the widths come from their contents; the two text columns
    // stretch over what is left.
    for (int column : {0, 1, kFileColumn, kRateColumn}) list_->resizeColumnToContents(column);
    showChoice();
    deleteAll_->setEnabled(list_->rowCount() > 0);
    postDatabaseNotice();
}

// Returns 0 when nothing is selected, which the callers take as no choice. A selected row yields
// one item per cell, so the first one is enough to find the row.
qint64 HistoryDialog::chosenId() const {
    const QList<QTableWidgetItem*> chosen = list_->selectedItems();
    if (chosen.isEmpty()) return 0;
    return list_->item(chosen.first()->row(), 0)->data(Qt::UserRole).toLongLong();
}

void HistoryDialog::showChoice() {
    const bool chosen = chosenId() != 0;
    restore_->setEnabled(chosen);
    delete_->setEnabled(chosen);
}

// Reached from the button and from a double click on a row. The entry is read from the store again
// by its id, and nothing changes in the window when it is no longer there.
void HistoryDialog::restoreChosen() {
    // The input holds still during a run: its figure is counted against the text it sent.
    if (runComingOrGoing()) {
        post(QStringLiteral("去重进行中，请先停止再恢复历史记录"));
        return;
    }
    const std::optional<HistoryEntry> entry = historyEntry(chosenId());
    if (!entry) return;
    // Goes in as one edit, so Ctrl+Z brings back the text that was there before.
    replaceInputText(entry->original);
    out->setPlainText(entry->result);
    // What the last run sent is not what the restored one did.
    showRunStatus(QString());
    // Drops the file and document of the result shown before, then takes up the entry's own if it
    // still matches. Without this 保存结果 would put the restored text under the earlier file's name.
    historyRunShown(*entry);
    restoreUnits(entry->id, entry->units);
    showRepeats();
}

// Only the stored entry goes; the window's views keep what they show.
void HistoryDialog::deleteChosen() {
    if (const qint64 id = chosenId()) deleteHistoryEntry(id);
    refresh();
}

void HistoryDialog::deleteAll() {
    // The count is taken without the search text, not from the rows: a search showing 3 of 40
    // entries still asks about 40.
    QMessageBox ask(QMessageBox::Question, QStringLiteral("全部删除"),
                    QStringLiteral("删除全部 %1 条历史记录？删除后不能恢复。")
                        .arg(historyList(QString()).size()),
                    QMessageBox::NoButton, this);
    QPushButton* yes = ask.addButton(QStringLiteral("全部删除"), QMessageBox::DestructiveRole);
    // Cancelling is the default, so a stray Enter deletes nothing.
    ask.setDefaultButton(ask.addButton(QStringLiteral("取消"), QMessageBox::RejectRole));
    ask.exec();
    // The box turned the event loop: the dialog may have gone meanwhile.
    if (ask.clickedButton() != yes) return;
    clearHistory();
    refresh();
}

// Keeps to one dialog: a second call refreshes the open one and brings it to the front.
void openHistory() {
    if (HistoryDialog* open = historyOpen()) {
        open->refresh();
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new HistoryDialog(MainWindow);
    historyOpen() = dialog;
    // The pointer is cleared at once, while deletion waits for the event loop. A call to
    // openHistory() in between thus makes a new dialog instead of raising the one on its way out.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        historyOpen().clear();
        dialog->deleteLater();
    });
    // Returns immediately, unlike exec(); the finished handler does the tidying up.
    dialog->open();
}

HistoryDialog* openedHistory() { return historyOpen(); }

// An empty optional leaves only the database notice to tell; a count of 0 is still posted.
void clearKeptAnswers() {
    const std::optional<int> removed = clearAnswers();
    postDatabaseNotice();
    if (removed) post(QStringLiteral("已清除保存的译文：%1 条").arg(*removed));
}

// Returns true without asking when the estimate stays within the allowance. Otherwise the question
// turns the event loop before the run starts, which is why runComingOrGoing() covers this stage
// too.
bool costAccepted(const Level& level, const QString& text, bool mayGoOn) {
    pruneAnswers();
    const CostEstimate estimate = estimateRun(level.chain, text);
    postDatabaseNotice();
    if (!estimate.passesAllowance()) return true;
    // The estimate is of the chosen level: what goes on to the next ones is not known yet.
    const QString told =
        costText(estimate) +
        (mayGoOn && chosenTarget()
             ? QStringLiteral("\n预计只计所选等级；仍重复的句子还会单独送往下一等级，另计字符")
             : QString());
    QMessageBox ask(QMessageBox::Question, QStringLiteral("超出本月免费额度"), told,
                    QMessageBox::NoButton, MainWindow);
    ask.setObjectName(QStringLiteral("costQuestion"));
    ask.setTextFormat(Qt::PlainText);
    QPushButton* goOn = ask.addButton(QStringLiteral("继续"), QMessageBox::AcceptRole);
    ask.setDefaultButton(ask.addButton(QStringLiteral("取消"), QMessageBox::RejectRole));
    ask.exec();
    // Only 继续 counts as consent: cancelling or closing the box gives false.
    return ask.clickedButton() == goOn;
}

// Returns the new entry's id, which updateWindowRun needs later, or nothing when the run was not
// recorded; an open dialog is then left as it is.
std::optional<qint64> recordWindowRun(const Level& level, const RunInput& input,
                                      const QString& result, qint64 charactersSent,
                                      qint64 charactersReused, const RepeatFigures& figures,
                                      const QString& units, int lastLevel) {
    flushLedger();
    HistoryEntry entry;
    entry.level = levelNumber(level);
    entry.lastLevel = lastLevel;
    entry.original = input.original;
    // The whole path, so that a run restored later can be saved into its document again.
    entry.fileName = input.path;
    entry.result = result;
    entry.charactersSent = charactersSent;
    entry.charactersReused = charactersReused;
    entry.repeatRate = ratePercent(figures);
    entry.units = units;
    const std::optional<qint64> id = recordRun(entry);
    if (id)
        if (HistoryDialog* open = historyOpen()) open->refresh();
    postDatabaseNotice();
    return id;
}

// Replaces the result, its rate and its units only. The original, the levels and the character
// counts stay as recordWindowRun stored them.
void updateWindowRun(qint64 id, const QString& result, const RepeatFigures& figures,
                     const QString& units) {
    if (updateRunResult(id, result, ratePercent(figures), units))
        if (HistoryDialog* open = historyOpen()) open->refresh();
    postDatabaseNotice();
}

}  // namespace quenvaro
