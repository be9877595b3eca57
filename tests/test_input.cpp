// Hostile text typed into the input view, through a level-1 run against the stand-in: each
// text either travels exactly as the client's rules say (the stand-in checks the sign over what
// it decoded and echoes it) or is refused before anything is sent, with one clear line.
// Also: markup that comes back is shown as text, so a link in it is nothing to click.
#include <QAbstractTextDocumentLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>
#include <memory>

#include "app/command.h"
#include "app/names.h"
#include "fixture.h"
#include "hostile_server.h"
#include "platform/settings.h"
#include "rewrite/client.h"
#include "rewrite/levels.h"
#include "rewrite/pieces.h"

using namespace quenvaro;
using namespace quenvaro::testing;

namespace {

const char kSecret[] = "LeakCheckSecret12345";
const QString kEarlierOutput = QStringLiteral("上一次去重的结果");
const QString kSelected = QStringLiteral("选择了简单去重");
const QString kCompleted = QStringLiteral("简单去重已完成！请查看输出窗口");

QString firstHopFailed(const QString& reason) {
    return QStringLiteral("第 1 步（中文>>>英文）失败：%1。本次去重已中止").arg(reason);
}

// What the stand-in returns for the text after a hop into the language: every non-empty line
// tagged "[language] " (a later hop's tag takes the place of an earlier one).
QString echoedAs(const QString& text, const QString& language) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (!line.isEmpty()) line.prepend(QStringLiteral("[%1] ").arg(language));
    return lines.join(QLatin1Char('\n'));
}

QByteArray queryValue(const standin::SeenRequest& request, const char* key) {
    for (const auto& [name, value] : request.params)
        if (name == key) return QByteArray::fromStdString(value);
    return QByteArray();
}

QString megabyteOfText() {
    const QString sentence = QStringLiteral("这是一段很长的测试文本，用来检查过长的请求。");
    QString text;
    while (text.toUtf8().size() < 1024 * 1024) text += sentence.repeated(256);
    return text;
}

// Where to click to hit the first anchor of the quenvaro::log, in viewport coordinates.
QPoint firstAnchorPosition(QTextBrowser* browser) {
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (!fragment.fragment().charFormat().isAnchor()) continue;
            QTextCursor cursor(browser->document());
            cursor.setPosition(fragment.fragment().position() + 1);
            return browser->cursorRect(cursor).center();
        }
    }
    return QPoint(-1, -1);
}

}  // namespace

class InputTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Service> service;
    std::unique_ptr<CapturedOutput> output;

    void verifyNoSecretAnywhere() {
        for (const standin::SeenRequest& request : service->server.requests()) {
            QVERIFY(request.target.find(kSecret) == std::string::npos);
            QVERIFY(request.body.find(kSecret) == std::string::npos);
        }
        QVERIFY(!quenvaro::log->toPlainText().contains(QLatin1String(kSecret)));
        QVERIFY(!out->toPlainText().contains(QLatin1String(kSecret)));
    }

  private slots:
    void initTestCase() {
        standin::Config config;
        config.secret = kSecret;
        service = std::make_unique<Service>(config);
    }

    void init() {
        output = std::make_unique<CapturedOutput>();
        service->configureProgram();
        service->server.clear();
    }

    void cleanup() {
        const QByteArray printed = output->finish();
        output.reset();
        QVERIFY2(!printed.contains(kSecret), "the secret reached stdout or stderr");
    }

    void cleanupTestCase() { service.reset(); }

    void typedText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("failure");      // empty: the text travels and comes back
        QTest::addColumn<int>("requestsSeen");     // as the stand-in recorded them
        QTest::addColumn<QByteArray>("maxChars");  // QUENVARO_MAX_CHARS; empty: the tier's

        const QString unencodable =
            QStringLiteral("文本中有无法编码为 UTF-8 的字符（不成对的代理项），请删除后重试");
        // What goes out for 1 MiB of Chinese is about 3 MB of fields, more than any account
        // takes in one request; the salt is always five digits, so any salt gives the length.
        const QString megabyte = megabyteOfText();
        const Settings& configured = settings();
        const int megabyteFieldBytes =
            requestFields(configured.appid, configured.appseceret, megabyte, QStringLiteral("zh"),
                          QStringLiteral("en"), 32768)
                .size();
        QTest::newRow("1 MiB") << megabyte
                               << QStringLiteral(
                                      "文本过长：编码后的请求有 %1 字节，超过一次请求能携带的 "
                                      "1000000 字节，请把每段字符数（QUENVARO_MAX_CHARS 或设置"
                                      "文件中的 max_chars）设小一些")
                                      .arg(megabyteFieldBytes)
                               << 0 << QByteArray("2000000");
        // Too long for the stand-in's request line as a GET; in one piece it goes as a POST.
        QTest::newRow("20 KiB in one piece")
            << QString(20 * 1024, QLatin1Char('a')) << QString() << 3 << QByteArray("30000");
        QTest::newRow("lone high surrogate")
            << QStringLiteral("前") + QChar(0xD800) + QStringLiteral("后") << unencodable << 0
            << QByteArray();
        QTest::newRow("lone low surrogate")
            << QStringLiteral("前") + QChar(0xDC00) + QStringLiteral("后") << unencodable << 0
            << QByteArray();
        QTest::newRow("NUL") << QStringLiteral("前") + QChar(0) + QStringLiteral("后") << QString()
                             << 3 << QByteArray();
        QTest::newRow("CR LF") << QStringLiteral("第一行\r\n第二行\r\n") << QString() << 3
                               << QByteArray();
        QTest::newRow("emoji") << QStringLiteral("表情😀👍🏽👨‍👩‍👧")
                               << QString() << 3 << QByteArray();
        QTest::newRow("right-to-left marks")
            << QStringLiteral("\u200Fשלום\u200E 中文 \u202Eأهلا\u202C") << QString() << 3
            << QByteArray();
        QTest::newRow("bold tag") << QStringLiteral("<b>x</b>") << QString() << 3 << QByteArray();
        QTest::newRow("link tag") << QStringLiteral("<a href='http://127.0.0.1/'>x</a>")
                                  << QString() << 3 << QByteArray();
    }
    void typedText() {
        QFETCH(QString, text);
        QFETCH(QString, failure);
        QFETCH(int, requestsSeen);
        QFETCH(QByteArray, maxChars);
        if (maxChars.isEmpty())
            qunsetenv("QUENVARO_MAX_CHARS");
        else
            qputenv("QUENVARO_MAX_CHARS", maxChars);
        reloadSettings();
        Window window;
        connectStartButton();
        edit_text->setPlainText(text);
        const QString typed = edit_text->toPlainText();
        out->setPlainText(kEarlierOutput);
        l1->setChecked(true);

        trans->click();

        QCOMPARE(edit_text->toPlainText(), typed);
        // Connections opened ahead for the longer answers are no translations.
        const std::vector<standin::SeenRequest> requests = translationRequests(service->server);
        QCOMPARE(int(requests.size()), requestsSeen);
        if (!failure.isEmpty()) {
            QCOMPARE(logLines(), (QStringList{kSelected, firstHopFailed(failure)}));
            QCOMPARE(out->toPlainText(), kEarlierOutput);
        } else {
            QCOMPARE(logLines().constLast(), kCompleted);
            // The stand-in checked the sign over exactly what it decoded; it must be the text,
            // but for its empty lines, which are never sent.
            QCOMPARE(queryValue(requests.front(), "q"), withoutEmptyLines(typed).toUtf8());
            // Markup comes back in both views as the characters that were typed.
            const QString result = echoedAs(typed, QStringLiteral("zh"));
            QCOMPARE(out->toPlainText(), result);
            QCOMPARE(
                quenvaro::log->toPlainText(),
                (QStringList{
                     kSelected,
                     QStringLiteral("中文>>>英文完成：") + echoedAs(typed, QStringLiteral("en")),
                     QStringLiteral("英文>>>德语完成：") + echoedAs(typed, QStringLiteral("de")),
                     QStringLiteral("德语>>>中文完成：") + result, kCompleted})
                    .join(QLatin1Char('\n')));
        }
        verifyNoSecretAnywhere();
    }

    // A link that comes back in a translation is shown as its characters, so there is nothing
    // to click, whether or not the log would follow links.
    void logLinksAreText_data() {
        QTest::addColumn<bool>("followLinks");
        QTest::newRow("as the program sets it") << false;
        // QTextBrowser's own default, under which a clicked link would replace the whole log.
        QTest::newRow("following links") << true;
    }
    void logLinksAreText() {
        QFETCH(bool, followLinks);
        Window window;
        connectStartButton();
        if (followLinks) quenvaro::log->setOpenLinks(true);
        const QString link = QStringLiteral("<a href=\"http://127.0.0.1:1/x\">link</a>");
        edit_text->setPlainText(link);
        l1->setChecked(true);
        trans->click();
        QCOMPARE(logLines().value(1), QStringLiteral("中文>>>英文完成：[en] ") + link);
        QCOMPARE(logLines().constLast(), kCompleted);
        QCOMPARE(firstAnchorPosition(quenvaro::log), QPoint(-1, -1));

        // Where the link's word stands in the hop line.
        const QTextCursor found = quenvaro::log->document()->find(QStringLiteral("link</a>"));
        QVERIFY(!found.isNull());
        QTextCursor onWord(quenvaro::log->document());
        onWord.setPosition(found.selectionStart() + 1);
        const QPoint onLink = quenvaro::log->cursorRect(onWord).center();
        QCOMPARE(quenvaro::log->anchorAt(onLink), QString());
        QSignalSpy clicked(quenvaro::log, &QTextBrowser::anchorClicked);
        const QString before = quenvaro::log->toHtml();
        QTest::mouseClick(quenvaro::log->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);

        QCOMPARE(clicked.count(), 0);
        QCOMPARE(quenvaro::log->toHtml(), before);
        verifyNoSecretAnywhere();
    }
};

QTEST_MAIN(InputTest)
#include "test_input.moc"
