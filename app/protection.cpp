#include "app/protection.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/command.h"
#include "app/marks.h"
#include "app/menu.h"
#include "app/names.h"
#include "app/run_units.h"
#include "app/status_bar.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/settings_file.h"
#include "rewrite/protect.h"
#include "similarity/sentences.h"
#include "ui_quenvaroUI.h"

namespace quenvaro {

QAction* glossaryAction = nullptr;

namespace {

// The kinds the settings protect, read again only when the settings' words change.
const ProtectKinds& currentKinds() {
    static QString protect;
    static QString glossary;
    static ProtectKinds kinds;
    static bool read = false;
    const Settings& now = settings();
    if (!read || now.protect != protect || now.glossary_text != glossary) {
        read = true;
        protect = now.protect;
        glossary = now.glossary_text;
        kinds = protectedKindsOf(protect, glossary);
    }
    return kinds;
}

// Dots under the item, in a colour of their own: the 重复率's marks are a background with a
// solid line. Layout formats, never part of the document: copying and the text sent stay plain.
class ProtectedItemsUnderlined : public QSyntaxHighlighter {
  public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

  protected:
    void highlightBlock(const QString& text) override {
        QTextCharFormat dotted;
        dotted.setUnderlineStyle(QTextCharFormat::DotLine);
        dotted.setUnderlineColor(QColor(30, 90, 200));
        for (const ProtectedItem& item : findProtectedItems(text, currentKinds()))
            setFormat(item.start, item.end - item.start, dotted);
    }
};

// A put-back sentence of the output view: its line (block), where it stands in it, and why.
struct PutBackMark {
    int block;
    int start;
    int end;
    QString why;
    int sentences;  // those the status bar counts
};

// Drawn over the output view, whose layout formats are the 重复率's marks: a put-back sentence
// is seldom more than a few, and shows through them.
class PutBackSentencesMarked : public QObject {
  public:
    using QObject::QObject;
    std::vector<PutBackMark> marks;

    const PutBackMark* at(const QTextCursor& cursor) const {
        const int block = cursor.blockNumber();
        const int position = cursor.positionInBlock();
        for (const PutBackMark& mark : marks)
            if (mark.block == block && mark.start <= position && position < mark.end) return &mark;
        return nullptr;
    }

    QList<QTextEdit::ExtraSelection> selections() const {
        QTextCharFormat format;
        format.setBackground(QColor(222, 232, 250));
        format.setForeground(QColor(Qt::black));
        format.setUnderlineStyle(QTextCharFormat::DashUnderline);
        format.setUnderlineColor(QColor(30, 90, 200));
        QList<QTextEdit::ExtraSelection> selections;
        for (const PutBackMark& mark : marks) {
            const QTextBlock block = out->document()->findBlockByNumber(mark.block);
            if (!block.isValid()) continue;
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(out->document());
            selection.cursor.setPosition(block.position() + mark.start);
            selection.cursor.setPosition(block.position() + mark.end, QTextCursor::KeepAnchor);
            selection.format = format;
            selections.append(selection);
        }
        return selections;
    }
};

QPointer<ProtectedItemsUnderlined>& inputMarks() {
    static QPointer<ProtectedItemsUnderlined> marks;
    return marks;
}
QPointer<PutBackSentencesMarked>& outputMarks() {
    static QPointer<PutBackSentencesMarked> marks;
    return marks;
}

// The put-backs of the run under way, marked once its result is shown.
struct Told {
    PutBack where;
    QString line;
};
std::vector<Told>& toldPutBacks() {
    static std::vector<Told> told;
    return told;
}

QLabel* protectionStatus() {
    return statusBarLabel(
        "protectionStatus", StatusSide::Right,
        QStringLiteral(
            "数字、引用标号、公式、英文术语、链接和术语表中的词每一步都原样保留；它们有意与原文"
            "相同，重复率照常把它们算作文字"));
}

// The output view's tool tip over a put-back sentence names what was lost.
class PutBackToolTips : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !outputMarks()) return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const PutBackMark* mark = outputMarks()->at(out->cursorForPosition(help->pos()))) {
            QToolTip::showText(help->globalPos(), mark->why, static_cast<QWidget*>(watched));
            return true;
        }
        return false;
    }
};

// Drawing the marks tells the document that its contents changed: that is no edit.
bool& drawingMarks() {
    static bool drawing = false;
    return drawing;
}

void redrawOutputMarks() {
    const QScopedValueRollback<bool> drawing(drawingMarks(), true);
    drawOutputOverlays();
}

// The run's counts, which the status bar tells: a sentence put back leaves the count once the
// view no longer shows it.
struct ProtectionCounts {
    int items = 0;
    int sentencesPutBack = 0;
};
ProtectionCounts& counted() {
    static ProtectionCounts counts;
    return counts;
}

void uncount(int sentences) {
    if (sentences == 0 || !protectionStatus()->isVisibleTo(ui->statusbar)) return;
    counted().sentencesPutBack = std::max(0, counted().sentencesPutBack - sentences);
    protectionStatus()->setText(protectionSummary(counted().items, counted().sentencesPutBack));
}

void clearOutputMarks() {
    if (drawingMarks() || !outputMarks() || outputMarks()->marks.empty()) return;
    int sentences = 0;
    for (const PutBackMark& mark : outputMarks()->marks) sentences += mark.sentences;
    outputMarks()->marks.clear();
    redrawOutputMarks();
    uncount(sentences);
}

class GlossaryDialog : public QDialog {
  public:
    explicit GlossaryDialog(QWidget* parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("术语表"));
        setObjectName(QStringLiteral("glossaryDialog"));
        auto* layout = new QVBoxLayout(this);
        auto* hint = new QLabel(
            QStringLiteral("这些词在每一步翻译中都原样保留，多个词重叠时取最长的一个。"), this);
        hint->setWordWrap(true);
        layout->addWidget(hint);
        terms_ = new QListWidget(this);
        terms_->setObjectName(QStringLiteral("glossaryTerms"));
        terms_->setAccessibleName(QStringLiteral("术语"));
        terms_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        terms_->addItems(glossaryTerms(settings().glossary_text));
        layout->addWidget(terms_);
        auto* row = new QHBoxLayout;
        term_ = new QLineEdit(this);
        term_->setObjectName(QStringLiteral("glossaryTerm"));
        term_->setAccessibleName(QStringLiteral("新术语"));
        term_->setPlaceholderText(QStringLiteral("新术语"));
        row->addWidget(term_, 1);
        auto* add = new QPushButton(QStringLiteral("添加"), this);
        add->setObjectName(QStringLiteral("glossaryAdd"));
        row->addWidget(add);
        auto* remove = new QPushButton(QStringLiteral("删除"), this);
        remove->setObjectName(QStringLiteral("glossaryRemove"));
        row->addWidget(remove);
        auto* import = new QPushButton(QStringLiteral("导入 .txt…"), this);
        import->setObjectName(QStringLiteral("glossaryImport"));
        row->addWidget(import);
        layout->addLayout(row);
        problem_ = new QLabel(this);
        problem_->setObjectName(QStringLiteral("glossaryProblem"));
        problem_->setTextFormat(Qt::PlainText);
        problem_->setWordWrap(true);
        problem_->hide();
        layout->addWidget(problem_);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("保存"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
        layout->addWidget(buttons);
        connect(add, &QPushButton::clicked, this, [this] { addTerms({term_->text()}); });
        connect(term_, &QLineEdit::returnPressed, this, [this] { addTerms({term_->text()}); });
        connect(remove, &QPushButton::clicked, this,
                [this] { qDeleteAll(terms_->selectedItems()); });
        connect(import, &QPushButton::clicked, this, &GlossaryDialog::importFile);
        connect(buttons, &QDialogButtonBox::accepted, this, &GlossaryDialog::save);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    // Terms, each once, in the order they came.
    void addTerms(const QStringList& terms) {
        for (const QString& written : terms) {
            const QString term = written.trimmed();
            if (term.isEmpty() || !terms_->findItems(term, Qt::MatchExactly).isEmpty()) continue;
            terms_->addItem(term);
        }
        term_->clear();
    }

    void importFrom(const QString& path) {
        const Result<QByteArray> bytes = readRegularFile(path);
        if (!bytes) return tell(QStringLiteral("无法读取 %1：%2").arg(path, bytes.error()));
        addTerms(glossaryTerms(QString::fromUtf8(*bytes)));
    }

  private:
    void importFile() {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("导入术语表"), QString(), QStringLiteral("文本文件 (*.txt)"));
        if (!path.isEmpty()) importFrom(path);
    }
    void save() {
        QStringList terms;
        for (int row = 0; row < terms_->count(); ++row) terms << terms_->item(row)->text();
        const QString problem = saveGlossary(terms);
        if (!problem.isEmpty()) return tell(problem);
        accept();
    }
    void tell(const QString& problem) {
        problem_->setText(problem);
        problem_->show();
    }

    QListWidget* terms_;
    QLineEdit* term_;
    QLabel* problem_;
};

// The note last put at the end of the input view's accessible description.
QString& inputNote() {
    static QString note;
    return note;
}

void describeInput() {
    QString description = edit_text->accessibleDescription();
    if (!inputNote().isEmpty() && description.endsWith(inputNote()))
        description.chop(inputNote().size());
    const QString note = protectedItemsNote();
    // Alone, the note goes without the mark that parts it from the 重复率's.
    inputNote() = description.isEmpty() ? note.mid(1) : note;
    edit_text->setAccessibleDescription(description + inputNote());
}

void editGlossary() {
    // A run holds the settings to its end: the run would wait under the dialog, and terms saved
    // meanwhile were read back neither by the dialog opened again in that run, which then
    // saved over them, nor by the input view's marks.
    if (runComingOrGoing()) {
        post(QStringLiteral("去重进行中，请先停止再编辑术语表"));
        return;
    }
    GlossaryDialog dialog(ui->centralwidget->window());
    dialog.exec();
}

}  // namespace

QString protectedItemsNote() {
    const ProtectKinds& kinds = currentKinds();
    if (!kinds.any()) return QString();
    const int items = int(findProtectedItems(edit_text->toPlainText(), kinds).size());
    if (items == 0) return QString();
    return QStringLiteral("；已用虚线标出 %1 处受保护的内容").arg(items);
}

QString saveGlossary(const QStringList& terms) {
    const QString settingsPath = settingsFilePath(QProcessEnvironment::systemEnvironment());
    QString path = settings().glossary;
    if (path.isEmpty()) {
        if (settingsPath.isEmpty()) return QStringLiteral("找不到设置文件夹，术语表没有保存");
        path = QFileInfo(settingsPath).dir().filePath(QStringLiteral("glossary.txt"));
    }
    QDir().mkpath(QFileInfo(path).path());
    const QString text =
        terms.isEmpty() ? QString() : terms.join(QLatin1Char('\n')) + QLatin1Char('\n');
    const Result<QString> written = replaceFile(path, text.toUtf8());
    if (!written) return QStringLiteral("术语表没有保存：%1").arg(written.error());
    if (settings().glossary.isEmpty()) {
        const bool holdsSecret =
            readSettingsFile(settingsPath).values.contains(QStringLiteral("appseceret"));
        const Result<QByteArray> kept =
            writeSettingsFile(settingsPath, {{QStringLiteral("glossary"), path}}, holdsSecret);
        if (!kept)
            return QStringLiteral("术语表已保存到 %1，但设置文件没有记下它：%2")
                .arg(path, kept.error());
    }
    reloadSettings();
    if (inputMarks()) inputMarks()->rehighlight();
    describeInput();
    return QString();
}

void setUpProtection() {
    inputMarks() = new ProtectedItemsUnderlined(edit_text->document());
    outputMarks() = new PutBackSentencesMarked(out);
    out->viewport()->installEventFilter(new PutBackToolTips(out));
    // A hand edit of the output moves its sentences: the marks no longer say where they are.
    QObject::connect(out->document(), &QTextDocument::contentsChange, out, clearOutputMarks);
    // Told to screen readers after a pause in typing, as the 重复率's marks are.
    auto* pause = new QTimer(edit_text);
    pause->setSingleShot(true);
    pause->setInterval(400);
    QObject::connect(pause, &QTimer::timeout, describeInput);
    QObject::connect(edit_text, &QTextEdit::textChanged, pause, [pause] { pause->start(); });
    glossaryAction = new QAction(QStringLiteral("术语表…"), tool);
    tool->insertAction(exitAction, glossaryAction);
    QObject::connect(glossaryAction, &QAction::triggered, editGlossary);
}

void protectionRunBegun() {
    toldPutBacks().clear();
    protectionStatus()->clear();
    protectionStatus()->hide();
    // The settings may have changed since the input was last drawn.
    if (inputMarks()) inputMarks()->rehighlight();
}

void protectionPutBack(const PutBack& where, const QString& line) {
    toldPutBacks().push_back(Told{where, line});
}

void protectionCounted(int items, int sentencesPutBack) {
    counted() = ProtectionCounts{items, sentencesPutBack};
    protectionStatus()->setText(protectionSummary(items, sentencesPutBack));
    protectionStatus()->show();
}

QList<QTextEdit::ExtraSelection> putBackSelections() {
    return outputMarks() ? outputMarks()->selections() : QList<QTextEdit::ExtraSelection>();
}

void protectionResultShown() {
    if (!outputMarks()) return;
    std::vector<PutBackMark> marks;
    int reworded = 0;
    for (const Told& told : toldPutBacks()) {
        const QTextBlock block = out->document()->findBlockByNumber(told.where.line - 1);
        if (!block.isValid()) continue;
        const QString text = block.text();
        SentenceSpan span{0, int(text.size())};
        if (told.where.sentence > 0) {
            const QVector<SentenceSpan> spans = sentenceSpans(text);
            if (told.where.sentence > spans.size()) continue;
            span = spans[told.where.sentence - 1];
        }
        // A sentence that a later level reworded shows that level's take: nothing of it was
        // put back any more.
        if (!unitShowsFirstTakeAt(block.position() + span.start)) {
            reworded += told.where.sentences;
            continue;
        }
        marks.push_back(PutBackMark{block.blockNumber(), span.start, span.end, told.line,
                                    told.where.sentences});
    }
    outputMarks()->marks = std::move(marks);
    redrawOutputMarks();
    uncount(reworded);
    int sentences = 0;
    for (const PutBackMark& mark : outputMarks()->marks) sentences += mark.sentences;
    if (sentences > 0)
        out->setAccessibleDescription(
            out->accessibleDescription() +
            QStringLiteral("；%1 句因保护内容丢失已还原原句，已标出").arg(sentences));
}

}  // namespace quenvaro
