#include "app/names.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include "app/status_bar.h"
#include "ui_quenvaroUI.h"

namespace quenvaro {

QApplication* app = nullptr;
QMainWindow* MainWindow = nullptr;
Ui_MainWindow* ui = nullptr;
QTextBrowser* log = nullptr;
QPushButton* trans = nullptr;
QRadioButton* l1 = nullptr;
QRadioButton* l2 = nullptr;
QRadioButton* l3 = nullptr;
QTextEdit* edit_text = nullptr;
QTextEdit* out = nullptr;
QMenu* tool = nullptr;
QMenu* notes = nullptr;

void bindShortNames() {
    log = ui->textBrowser;
    // The log holds plain text only, so it has no links; should one ever get in, following it
    // would replace the whole log with another document.
    log->setOpenLinks(false);
    trans = ui->pushButton;
    l1 = ui->easy;
    l2 = ui->radioButton;
    l3 = ui->radioButton_2;
    edit_text = ui->textEdit;
    edit_text->setAcceptRichText(false);
    out = ui->textEdit_2;
    // The output view takes edits (the repeat marks follow them), as plain text like the input.
    out->setAcceptRichText(false);
    tool = ui->tools;
    notes = ui->notes;
    arrangeStatusTexts();
}

void showStartText() {
    log->setPlainText(QStringLiteral("即将开始检查更新..."));
    app->processEvents();
}

void post(const QString& text) {
    // Lines carry what the services sent. Inserted as text, markup in them is never parsed, so
    // nothing in a line can make the view load an image or a style sheet from a local file.
    // Line feeds still start new lines, and the view keeps following the newest line unless
    // the user has scrolled away from it.
    QScrollBar* const scroll = log->verticalScrollBar();
    const bool followingNewest = scroll->value() >= scroll->maximum();
    QTextCursor end(log->document());
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    if (!log->document()->isEmpty()) end.insertBlock(QTextBlockFormat(), QTextCharFormat());
    end.insertText(text, QTextCharFormat());
    end.endEditBlock();
    if (followingNewest) scroll->setValue(scroll->maximum());
    app->processEvents();
}

}  // namespace quenvaro
