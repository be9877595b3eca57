#include "app/names.h"

#include <QApplication>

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
    // A translation that looks like rich text may carry a link; following it would
    // replace the whole log with another document.
    log->setOpenLinks(false);
    trans = ui->pushButton;
    l1 = ui->easy;
    l2 = ui->radioButton;
    l3 = ui->radioButton_2;
    edit_text = ui->textEdit;
    edit_text->setAcceptRichText(false);
    out = ui->textEdit_2;
    out->setReadOnly(true);
    tool = ui->tools;
    notes = ui->notes;
}

void showStartText() {
    log->setText(QStringLiteral("即将开始检查更新..."));
    app->processEvents();
}

void post(const QString& text) {
    log->append(text);
    app->processEvents();
}

}  // namespace quenvaro
