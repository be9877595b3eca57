// Word documents read as paragraphs and written back with only their text changed: the
// paragraphs' kinds and counts, the output compared part by part with the input, and the bad
// documents refused with their reason. The fixtures are in tests/documents (make_fixtures.py
// writes the hand-made ones; libreoffice.docx is LibreOffice's own save of thesis.docx).
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QBuffer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QtTest>

#include "documents/docx.h"

using namespace quenvaro;

namespace {

QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(QUENVARO_DOCUMENTS_DIR "/") + QString::fromUtf8(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each part of a package, inflated, and as stored (compressed bytes).
struct Part {
    QByteArray content;
    QByteArray stored;
};

QMap<QString, Part> partsOf(const QByteArray& package) {
    QMap<QString, Part> parts;
    QBuffer buffer;
    buffer.setData(package);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip)) return parts;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        Part part;
        QuaZipFile inflated(&zip);
        if (inflated.open(QIODevice::ReadOnly)) part.content = inflated.readAll();
        inflated.close();
        QuaZipFile raw(&zip);
        int method = 0;
        int level = 0;
        if (raw.open(QIODevice::ReadOnly, &method, &level, true)) part.stored = raw.readAll();
        raw.close();
        parts.insert(zip.getCurrentFileName(), part);
    }
    return parts;
}

// The outermost paragraphs of a main part, as the XML text between <w:p and its end, taken
// from the text itself, not through the code under test.
QStringList paragraphXml(const QByteArray& xml) {
    const QString text = QString::fromUtf8(xml);
    QStringList paragraphs;
    const QRegularExpression start(QStringLiteral("<w:p[ >/]"));
    int at = text.indexOf(QStringLiteral("<w:body>"));
    while ((at = text.indexOf(start, at)) >= 0) {
        if (text.mid(at, 6) == QLatin1String("<w:p/>")) {
            paragraphs << QStringLiteral("<w:p/>");
            at += 6;
            continue;
        }
        int depth = 0;
        int end = at;
        const QRegularExpression tag(QStringLiteral("<w:p[ >]|</w:p>|<w:p/>"));
        QRegularExpressionMatch match;
        for (int from = at; (match = tag.match(text, from)).hasMatch();
             from = match.capturedEnd()) {
            if (match.captured() == QLatin1String("</w:p>")) {
                if (--depth == 0) {
                    end = match.capturedEnd();
                    break;
                }
            } else if (match.captured() != QLatin1String("<w:p/>")) {
                ++depth;
            }
        }
        paragraphs << text.mid(at, end - at);
        at = end;
    }
    return paragraphs;
}

QString tagged(const QString& lines) {
    QStringList each = lines.split(QLatin1Char('\n'));
    for (QString& line : each) line = QStringLiteral("[zh] ") + line;
    return each.join(QLatin1Char('\n'));
}

}  // namespace

class DocumentsTest : public QObject {
    Q_OBJECT

  private slots:
    void paragraphsAreJudged() {
        const Result<Docx> document = readDocx(fixture("thesis.docx"));
        QVERIFY2(document.ok(), qPrintable(document.error()));
        using P = DocxParagraph;
        const QVector<P::Kind> kinds{
            P::Rewritable, P::Rewritable, P::Rewritable, P::Rewritable, P::Untouched, P::Untouched,
            P::Untouched,  P::Untouched,  P::Untouched,  P::Untouched,  P::Untouched, P::Untouched,
            P::Empty,      P::Empty,      P::Rewritable, P::Rewritable, P::Rewritable};
        QCOMPARE(document->paragraphs.size(), kinds.size());
        for (int i = 0; i < kinds.size(); ++i)
            QVERIFY2(document->paragraphs[i].kind == kinds[i], qPrintable(QString::number(i)));
        QCOMPARE(
            document->rewritableText(),
            QStringLiteral("绪论\n本文研究机器翻译。\n这是一个重要的问题。\n前人已有研究[1]。\n"
                           "表格左格。\n表格右格。\n第一段\t制表符之后。"));
        // The bold word and the superscript mark; the split that only the language tells apart
        // is no difference.
        QVERIFY(!document->paragraphs[1].mixedFormatting);
        QVERIFY(document->paragraphs[2].mixedFormatting);
        QVERIFY(document->paragraphs[3].mixedFormatting);
        QCOMPARE(document->mixedFormatting(), 2);
        QCOMPARE(docxCountsLine(*document),
                 QStringLiteral("改写 7 段，其中 2 段原有不同的格式（如加粗的词、上标），改写后只保"
                                "留了段首的格式；未改动 8 段含域、公式、图片、超链接、批注、修订或"
                                "脚注的段落，2 段空段"));
        // The window shows every paragraph as a line, tracked deletions left out.
        QCOMPARE(document->allText().split(QLatin1Char('\n')).size(), kinds.size());
        QVERIFY(!document->allText().contains(QStringLiteral("删去的文字")));
    }

    // The rewritten package: each rewritable paragraph has the new text in its first run with
    // that run's properties, and keeps its own properties and bookmarks; every other paragraph
    // and every other part is as it was.
    void outputComparedPartByPart_data() {
        QTest::addColumn<QByteArray>("package");
        QTest::newRow("hand-made") << fixture("thesis.docx");
        QTest::newRow("saved by LibreOffice") << fixture("libreoffice.docx");
    }

    void outputComparedPartByPart() {
        QFETCH(QByteArray, package);
        const Result<Docx> document = readDocx(package);
        QVERIFY2(document.ok(), qPrintable(document.error()));
        const QString rewritten = tagged(document->rewritableText());
        const Result<QByteArray> written = writeDocx(*document, rewritten);
        QVERIFY2(written.ok(), qPrintable(written.error()));

        const QMap<QString, Part> before = partsOf(package);
        const QMap<QString, Part> after = partsOf(*written);
        QCOMPARE(after.keys(), before.keys());
        for (const QString& name : before.keys()) {
            if (name == QLatin1String("word/document.xml")) continue;
            QVERIFY2(after[name].content == before[name].content, qPrintable(name));
            QVERIFY2(after[name].stored == before[name].stored, qPrintable(name));
        }

        const Result<Docx> again = readDocx(*written);
        QVERIFY2(again.ok(), qPrintable(again.error()));
        QCOMPARE(again->paragraphs.size(), document->paragraphs.size());
        QCOMPARE(again->rewritableText(), rewritten);
        const QStringList oldXml = paragraphXml(before["word/document.xml"].content);
        const QStringList newXml = paragraphXml(after["word/document.xml"].content);
        QCOMPARE(newXml.size(), oldXml.size());
        QCOMPARE(oldXml.size(), document->paragraphs.size());
        for (int i = 0; i < oldXml.size(); ++i) {
            const DocxParagraph& paragraph = document->paragraphs[i];
            QCOMPARE(again->paragraphs[i].kind, paragraph.kind);
            if (paragraph.kind != DocxParagraph::Rewritable) {
                QCOMPARE(newXml[i], oldXml[i]);
                continue;
            }
            // The paragraph's properties, and the first text run's.
            const QRegularExpression properties(QStringLiteral("<w:pPr>.*?</w:pPr>|<w:pPr/>"));
            QCOMPARE(properties.match(newXml[i]).captured(),
                     properties.match(oldXml[i]).captured());
            const QRegularExpression firstRun(QStringLiteral("<w:r[ >](?:(?!</w:r>).)*?<w:t[ >]"));
            const QRegularExpression runProperties(QStringLiteral("<w:rPr>.*?</w:rPr>|<w:rPr/>"));
            QCOMPARE(runProperties.match(firstRun.match(newXml[i]).captured()).captured(),
                     runProperties.match(firstRun.match(oldXml[i]).captured()).captured());
            QCOMPARE(newXml[i].count(QStringLiteral("<w:bookmarkStart")),
                     oldXml[i].count(QStringLiteral("<w:bookmarkStart")));
            QCOMPARE(
                newXml[i].count(QStringLiteral("<w:r>")) + newXml[i].count(QStringLiteral("<w:r ")),
                1);
        }
    }

    void exactFormOfARewrittenParagraph() {
        const Result<Docx> document = readDocx(fixture("thesis.docx"));
        QVERIFY(document.ok());
        const Result<QByteArray> written = writeDocx(*document, tagged(document->rewritableText()));
        QVERIFY(written.ok());
        const QStringList paragraphs = paragraphXml(partsOf(*written)["word/document.xml"].content);
        QCOMPARE(
            paragraphs.value(0),
            QStringLiteral("<w:p w:rsidR=\"00A1\"><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>"
                           "<w:bookmarkStart w:id=\"0\" w:name=\"_Toc1\"/><w:r><w:t "
                           "xml:space=\"preserve\">[zh] 绪论</w:t></w:r><w:bookmarkEnd "
                           "w:id=\"0\"/></w:p>"));
        QCOMPARE(paragraphs.value(2), QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">[zh] "
                                                     "这是一个重要的问题。</w:t></w:r></w:p>"));
        QCOMPARE(
            paragraphs.value(16),
            QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">[zh] 第一段</w:t><w:tab/><w:t "
                           "xml:space=\"preserve\">制表符之后。</w:t></w:r></w:p>"));
    }

    void resultThatDoesNotMatchIsRefused() {
        const Result<Docx> document = readDocx(fixture("thesis.docx"));
        QVERIFY(document.ok());
        const Result<QByteArray> written = writeDocx(*document, QStringLiteral("一段\n两段"));
        QVERIFY(!written.ok());
        QCOMPARE(written.error(),
                 QStringLiteral("改写结果有 2 段，原文有 7 段可改写的段落，对不上，未写入"));
    }

    void badDocumentsAreRefused_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a zip")
            << QByteArray("not-a-zip.docx") << "不是 .docx 文档（不是 zip 文件）";
        QTest::newRow("encrypted package")
            << QByteArray("encrypted.docx")
            << "文档已加密（设有打开密码），请在 Word 中去掉密码后再试";
        QTest::newRow("zip encryption")
            << QByteArray("zip-encrypted.docx") << "文档已加密，请在 Word 中去掉密码后再试";
        QTest::newRow("old binary .doc") << QByteArray("old.doc") << oldWordFormatReason();
        QTest::newRow("no main part")
            << QByteArray("no-document.docx") << "缺少 word/document.xml，不是 Word 文档";
        QTest::newRow("past 64 MB")
            << QByteArray("big-part.docx")
            << "word/padding.xml 解压后超过 64 MB 或其压缩大小的 100 倍，不像是文档，已拒绝";
        QTest::newRow("past 100 times")
            << QByteArray("inflating-part.docx")
            << "word/padding.xml 解压后超过 64 MB 或其压缩大小的 100 倍，不像是文档，已拒绝";
        // The zip library stops at the size that the archive declares, and the checksum then
        // fails.
        QTest::newRow("sizes that lie")
            << QByteArray("lying-sizes.docx") << "无法读取 word/document.xml（zip 文件已损坏）";
        QTest::newRow("document type and entities")
            << QByteArray("dtd.docx")
            << "word/document.xml 含有文档类型声明（DTD）或实体，Word 文档不会有，已拒绝";
        QTest::newRow("empty file") << QByteArray() << "不是 .docx 文档（不是 zip 文件）";
    }

    void badDocumentsAreRefused() {
        QFETCH(QByteArray, name);
        QFETCH(QString, reason);
        const QByteArray bytes = name.isEmpty() ? QByteArray() : fixture(name.constData());
        QVERIFY(name.isEmpty() || !bytes.isEmpty());
        const Result<Docx> document = readDocx(bytes);
        QVERIFY(!document.ok());
        QCOMPARE(document.error(), reason);
        QVERIFY(
            oldWordFormatReason().contains(QStringLiteral("soffice --headless --convert-to docx")));
    }

    // A zip cut short, and XML that is not well formed.
    void brokenPackages() {
        const QByteArray thesis = fixture("thesis.docx");
        const Result<Docx> cut = readDocx(thesis.left(thesis.size() / 2));
        QVERIFY(!cut.ok());
        QVERIFY2(cut.error().startsWith(QStringLiteral("不是 .docx 文档（zip 文件已损坏）")),
                 qPrintable(cut.error()));
    }
};

QTEST_GUILESS_MAIN(DocumentsTest)
#include "test_documents.moc"
