#pragma once

class QApplication;
class QMainWindow;
class QMenu;
class QPushButton;
class QRadioButton;
class QString;
class QTextBrowser;
class QTextEdit;
class Ui_MainWindow;

namespace quenvaro {

// The program-wide names: bound once each during start-up, never rebound, and the only way
// the commands reach the application and the widgets.
extern QApplication* app;
extern QMainWindow* MainWindow;
extern Ui_MainWindow* ui;
extern QTextBrowser* log;
extern QPushButton* trans;
extern QRadioButton* l1;
extern QRadioButton* l2;
extern QRadioButton* l3;
extern QTextEdit* edit_text;
extern QTextEdit* out;
extern QMenu* tool;
extern QMenu* notes;

// Binds the short names to the form's widgets, sets what the views accept and how the status
// bar's texts share its width.
void bindShortNames();

// Sets the log's first line and lets the window paint it before the first slow step.
void showStartText();

// Adds one line, as plain text, to the progress log and lets the window paint it.
void post(const QString& text);

}  // namespace quenvaro
