/*
 * Builds the main menus' entries and ties them to the free functions that carry them out, so a
 * click or a shortcut leads straight to the command. The action pointers stay null until
 * addMenuEntries has run, which itself needs the tool and notes menus that bindShortNames binds.
 * Two of the commands live here: opening the address set in author_url and showing the usage
 * notes.
 */
#include "app/menu.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>

#include "app/account.h"
#include "app/display.h"
#include "app/files.h"
#include "app/history.h"
#include "app/marks.h"
#include "app/names.h"
#include "app/protection.h"
#include "app/run_units.h"
#include "app/stop.h"
#include "app/target.h"
#include "platform/browser.h"
#include "platform/settings.h"

namespace quenvaro {

QAction* ip = nullptr;
QAction* accountAction = nullptr;
QAction* historyAction = nullptr;
QAction* clearStoreAction = nullptr;
QAction* exitAction = nullptr;
QAction* noteAct = nullptr;

void openAuthor() {
    const QString address = settings().author_url;
    switch (openInBrowser(address)) {
        case BrowserOpening::Opened:
            break;
        case BrowserOpening::Refused:
            // The address is the settings' own text; post inserts it as plain text, so markup in
            // it is shown as written.
            post(QStringLiteral("作者主页地址不是 http:// 或 https:// 地址，已拒绝打开：%1")
                     .arg(address));
            break;
        case BrowserOpening::NoBrowser:
            tellAddressToOpen(address);
            break;
    }
}

void note() {
    QMessageBox::information(
        MainWindow, QStringLiteral("去重等级说明"),
        QStringLiteral(
            "本应用每次打开会自动检查更新。完全免费，请勿用于非法用途\n"
            "-- 简单去重：中->英->德->中 --\n"
            "-- 中级去重：中->英->德->日->葡萄牙->中  --\n"
            "-- 超级去重：中->英->德->日->葡萄牙->意大利->波兰->保加利亚->爱沙尼亚->中 -- \n"),
        QMessageBox::Ok);
}

void addMenuEntries() {
    ip = tool->addAction(QStringLiteral("byTirelmo论坛Marnestil"));
    QObject::connect(ip, &QAction::triggered, openAuthor);
    addFileEntries();
    accountAction = tool->addAction(QStringLiteral("账户设置…"));
    QObject::connect(accountAction, &QAction::triggered, openAccountDialog);
    historyAction = tool->addAction(QStringLiteral("历史记录…"));
    historyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    QObject::connect(historyAction, &QAction::triggered, openHistory);
    clearStoreAction = tool->addAction(QStringLiteral("清除已保存的译文"));
    QObject::connect(clearStoreAction, &QAction::triggered, clearKeptAnswers);
    exitAction = tool->addAction(QStringLiteral("退出"));
    // Ctrl+Q on every system; the toolkit's own quit keys are none on Windows.
    exitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // A run going is stopped first, so that the program ends at once.
    QObject::connect(exitAction, &QAction::triggered, quitProgram);
    // Must follow the creation of exitAction: setUpRepeatMarks and setUpProtection insert their
    // entries before it, and with a null action Qt would append them instead. Each goes in
    // directly before exit, so the marks' entry ends up above the glossary's.
    setUpRepeatMarks();
    setUpProtection();
    setUpTargetBox();
    setUpUnitsView();
    noteAct = notes->addAction(QStringLiteral("必读说明"));
    // The platform's own help key, F1 on Windows.
    noteAct->setShortcut(QKeySequence::HelpContents);
    QObject::connect(noteAct, &QAction::triggered, note);
}

}  // namespace quenvaro
