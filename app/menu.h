#pragma once

class QAction;

namespace quenvaro {

// The menu entries, held for the whole run.
extern QAction* ip;
extern QAction* accountAction;
extern QAction* historyAction;     // 历史记录… (Ctrl+H)
extern QAction* clearStoreAction;  // 清除已保存的译文
extern QAction* exitAction;
extern QAction* noteAct;

// Opens the author's page in the default web browser.
void openAuthor();

// Shows the usage notes and returns when the user has closed them.
void note();

// Adds the entries to the first two menus and connects them.
void addMenuEntries();

}  // namespace quenvaro
