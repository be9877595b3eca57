#pragma once

#include <QDialog>
#include <optional>

#include "similarity/repeat.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace quenvaro {

struct Level;
struct RunInput;

// The list of past runs "历史记录": date, level, the file's name, the first characters of the
// original and of the result, the 重复率 and the original's characters, narrowed by a search in the
// originals and results. Choosing a run puts its original and result back into the two views; runs
// can be deleted one by one or all at once.
class HistoryDialog : public QDialog {
    Q_OBJECT

  public:
    explicit HistoryDialog(QWidget* parent = nullptr);

    // Reads the list again, as the search asks.
    void refresh();

  private:
    qint64 chosenId() const;
    void restoreChosen();
    void deleteChosen();
    void deleteAll();
    void showChoice();

    QLineEdit* search_;
    QTableWidget* list_;
    // "没有找到" in place of an empty list.
    QLabel* nothingFound_;
    QPushButton* restore_;
    QPushButton* delete_;
    QPushButton* deleteAll_;
};

// Opens the history over the main window and returns at once; raises it when it is open.
void openHistory();
// The open history, or nothing.
HistoryDialog* openedHistory();

// Empties the answer store, telling in the log how many answers went.
void clearKeptAnswers();

// Before a run: the estimate of what it sends; when that passes what is left of the month's
// allowance, the user is asked once whether to go on. True when the run may start. mayGoOn: a
// target may send the units that still repeat on to the next levels, which the estimate leaves
// out.
bool costAccepted(const Level& level, const QString& text, bool mayGoOn);

// After a run that gave a result: keeps it in the history (unless history=off), with the
// window's record of its units, and brings the open list up to date. The entry's id, or
// nothing when none was kept.
std::optional<qint64> recordWindowRun(const Level& level, const RunInput& input,
                                      const QString& result, qint64 charactersSent,
                                      qint64 charactersReused, const RepeatFigures& figures,
                                      const QString& units, int lastLevel);

// A kept run's result as its takes were chosen since, with its figure and its units' record.
void updateWindowRun(qint64 id, const QString& result, const RepeatFigures& figures,
                     const QString& units);

}  // namespace quenvaro
