// Word documents read as paragraphs and written back with only their text changed: the
// paragraphs' kinds and counts, the output compared part by part with the input, and the bad
// documents refused with their reason; then each room of its own: the package (kinds of
// packages, the main part wherever it lies, the limits), the main-part reader and the judge
// (main parts as tools write them), the writer (exact forms, and its check before anything is
// written). The file fixtures are in tests/documents (make_fixtures.py writes the hand-made
// ones; libreoffice.docx is LibreOffice's own save of thesis.docx); the small main parts and
// packages that show one cause each are built here, where they can be read beside their test.
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include "documents/docx.h"
#include "documents/docx_judge.h"
#include "documents/docx_package.h"
#include "documents/docx_part_reader.h"
#include "documents/docx_writer.h"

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

const char* const kWord = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char* const kStrictWord = "http://purl.oclc.org/ooxml/wordprocessingml/main";
const char* const kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
const char* const kStrictOfficeDocument =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";

// A package made of the given parts, in that order.
QByteArray packageOf(const QVector<QPair<QString, QByteArray>>& parts) {
    QBuffer buffer;
    QuaZip zip(&buffer);
    zip.open(QuaZip::mdCreate);
    for (const auto& part : parts) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(part.first));
        file.write(part.second);
        file.close();
    }
    zip.close();
    return buffer.data();
}

QByteArray rootRelationships(const QString& target, const char* type = kOfficeDocument) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" Type=\"%1\" Target=\"%2\"/></Relationships>")
        .arg(QLatin1String(type), target)
        .toUtf8();
}

QByteArray contentTypes(const QString& main, const QString& mainType,
                        const QString& extra = QString()) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" "
               "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>%3"
               "<Override PartName=\"/%1\" ContentType=\"%2\"/></Types>")
        .arg(main, mainType, extra)
        .toUtf8();
}

const QString kDocumentType = QStringLiteral(
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");

// A plain package around a main part.
QByteArray packageWith(const QByteArray& mainPart) {
    return packageOf(
        {{QStringLiteral("[Content_Types].xml"),
          contentTypes(QStringLiteral("word/document.xml"), kDocumentType)},
         {QStringLiteral("_rels/.rels"), rootRelationships(QStringLiteral("word/document.xml"))},
         {QStringLiteral("word/document.xml"), mainPart}});
}

// A main part around a body, in the transitional namespace under w:.
QByteArray mainPartWith(const QString& body) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<w:document xmlns:w=\"%1\"><w:body>")
                .arg(QLatin1String(kWord)) +
            body + QStringLiteral("</w:body></w:document>"))
        .toUtf8();
}

// Whether every one of `pieces` stands in `text`, in their order, byte for byte.
bool holdsInOrder(const QByteArray& text, const QStringList& pieces) {
    int at = 0;
    for (const QString& piece : pieces) {
        const int found = text.indexOf(piece.toUtf8(), at);
        if (found < 0) return false;
        at = found + piece.toUtf8().size();
    }
    return true;
}

bool isWellFormed(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) reader.readNext();
    return !reader.hasError();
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

    // Main parts as Word, LibreOffice, .NET and Java tools write them. `kinds` has a letter for
    // each paragraph (Rewritable, Untouched, Drop cap, Figures, Empty); `paragraphs` are their
    // bytes in the part. A rewrite that changes nothing gives the part back byte for byte; one
    // that tags every paragraph gives well-formed XML with the others as they were.
    void mainPartsAsToolsWriteThem_data() {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<QStringList>("paragraphs");
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("text");
        const QString bold =
            QStringLiteral("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>第一段。</w:t></w:r></w:p>");
        const QString field =
            QStringLiteral("<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r></w:p>");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + mainPartWith(bold + field)
                                         << QStringList{bold, field} << "RU"
                                         << "第一段。";

        const QString indented = QStringLiteral(
            "<w:p>\r\n      <w:pPr>\r\n        <w:jc w:val=\"center\" />\r\n      </w:pPr>\r\n"
            "      <w:r>\r\n        <w:rPr>\r\n          <w:i />\r\n        </w:rPr>\r\n"
            "        <w:t>缩进的段落。</w:t>\r\n      </w:r>\r\n    </w:p>");
        const QString brokenLine = QStringLiteral(
            "<w:p>\r\n      <w:r>\r\n        <w:t>第二段</w:t>\r\n      </w:r>\r\n      <w:r>\r\n"
            "        <w:br />\r\n      </w:r>\r\n    </w:p>");
        QTest::newRow("indented, CR LF")
            << (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<w:document "
                               "xmlns:w=\"%1\">\r\n  <w:body>\r\n    ")
                    .arg(QLatin1String(kWord)) +
                indented + QStringLiteral("\r\n    ") + brokenLine +
                QStringLiteral("\r\n  </w:body>\r\n</w:document>\r\n"))
                   .toUtf8()
            << QStringList{indented, brokenLine} << "RU"
            << "缩进的段落。";

        const QString marked = QStringLiteral(
            "<w:p w:rsidR=\"\" w:rsidP='&#x30;&amp;'><!-- 批注 --><w:r><?editor "
            "keep?><w:t><![CDATA[a<b]]>&#x4E2D;&#25991;&amp;"
            "&gt;</w:t></w:r></w:p>");
        const QString linked = QStringLiteral(
            "<w:p><w:hyperlink><w:r><w:t>链&#x63A5;</w:t></w:r></w:hyperlink><!-- x --></w:p>");
        QTest::newRow("comments, instructions, CDATA, references")
            << mainPartWith(marked + QStringLiteral("<?pi between?>") + linked)
            << QStringList{marked, linked} << "RU"
            << "a<b中文&>";

        const QString other = QStringLiteral("<x:p><x:r><x:t>别的前缀。</x:t></x:r></x:p>");
        QTest::newRow("another prefix, w: bound elsewhere")
            << (QStringLiteral("<x:document xmlns:x=\"%1\" xmlns:w=\"urn:elsewhere\"><x:body>")
                    .arg(QLatin1String(kWord)) +
                QStringLiteral("<w:p><w:r><w:t>不是段落</w:t></w:r></w:p>") + other +
                QStringLiteral("</x:body></x:document>"))
                   .toUtf8()
            << QStringList{other} << "R"
            << "别的前缀。";

        const QString plain = QStringLiteral("<p><r><t>默认命名空间。</t></r></p>");
        QTest::newRow("default namespace")
            << (QStringLiteral("<document xmlns=\"%1\"><body>").arg(QLatin1String(kWord)) + plain +
                QStringLiteral("</body></document>"))
                   .toUtf8()
            << QStringList{plain} << "R"
            << "默认命名空间。";

        const QString strict = QStringLiteral("<w:p><w:r><w:t>严格格式。</w:t></w:r></w:p>");
        QTest::newRow("strict") << (QStringLiteral("<w:document xmlns:w=\"%1\"><w:body>")
                                        .arg(QLatin1String(kStrictWord)) +
                                    strict + QStringLiteral("</w:body></w:document>"))
                                       .toUtf8()
                                << QStringList{strict} << "R"
                                << "严格格式。";

        const QString stops = QStringLiteral(
            "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/><w:tab w:val=\"right\" "
            "w:pos=\"9000\"/></w:tabs></w:pPr><w:r><w:t>姓名</w:t><w:tab/><w:t>学号</w:t></w:r>"
            "</w:p>");
        QTest::newRow("tab stops") << mainPartWith(stops) << QStringList{stops} << "R"
                                   << "姓名\t学号";

        const QString hyphens = QStringLiteral(
            "<w:p><w:r><w:t>re</w:t><w:softHyphen/><w:t>word</w:t><w:noBreakHyphen/>"
            "<w:t>ing</w:t></w:r></w:p>");
        QTest::newRow("soft and non-breaking hyphens")
            << mainPartWith(hyphens) << QStringList{hyphens} << "R"
            << QStringLiteral("re\u00ADword\u2011ing");

        const QString hiddenFirst = QStringLiteral(
            "<w:p><w:r><w:rPr><w:vanish/></w:rPr><w:t>隐藏的</w:t></w:r><w:r><w:t>看得见的。"
            "</w:t></w:r></w:p>");
        const QString allHidden = QStringLiteral(
            "<w:p><w:r><w:rPr><w:vanish w:val=\"true\"/></w:rPr><w:t>全是隐藏的</w:t></w:r>"
            "</w:p>");
        const QString shown = QStringLiteral(
            "<w:p><w:r><w:rPr><w:vanish w:val=\"0\"/></w:rPr><w:t>不隐藏。</w:t></w:r></w:p>");
        QTest::newRow("hidden runs") << mainPartWith(hiddenFirst + allHidden + shown)
                                     << QStringList{hiddenFirst, allHidden, shown} << "RER"
                                     << "看得见的。\n不隐藏。";

        const QString letter = QStringLiteral(
            "<w:p><w:pPr><w:framePr w:dropCap=\"drop\" w:lines=\"3\"/></w:pPr><w:r><w:t>本"
            "</w:t></w:r></w:p>");
        const QString begun = QStringLiteral("<w:p><w:r><w:t>文研究机器翻译。</w:t></w:r></w:p>");
        const QString next = QStringLiteral("<w:p><w:r><w:t>下一段。</w:t></w:r></w:p>");
        const QString framed = QStringLiteral(
            "<w:p><w:pPr><w:framePr w:dropCap=\"none\"/></w:pPr><w:r><w:t>不下沉。</w:t></w:r>"
            "</w:p>");
        QTest::newRow("drop cap") << mainPartWith(letter + begun + next + framed)
                                  << QStringList{letter, begun, next, framed} << "DDRR"
                                  << "下一段。\n不下沉。";

        QStringList cells;
        for (const char* text : {"3.42%", "125.6 mm", "样本数", "（2）—"})
            cells << QStringLiteral("<w:p><w:r><w:t>%1</w:t></w:r></w:p>")
                         .arg(QString::fromUtf8(text));
        QString table = QStringLiteral("<w:tbl><w:tr>");
        for (const QString& cell : cells)
            table += QStringLiteral("<w:tc>") + cell + QStringLiteral("</w:tc>");
        table += QStringLiteral("</w:tr></w:tbl>");
        QTest::newRow("number-only cells") << mainPartWith(table) << cells << "FFRF"
                                           << "样本数";
    }

    void mainPartsAsToolsWriteThem() {
        QFETCH(QByteArray, part);
        QFETCH(QStringList, paragraphs);
        QFETCH(QString, kinds);
        QFETCH(QString, text);
        const QByteArray package = packageWith(part);
        const Result<Docx> document = readDocx(package);
        QVERIFY2(document.ok(), qPrintable(document.error()));
        QString read;
        for (const DocxParagraph& paragraph : document->paragraphs)
            read += QLatin1Char("RUDFE"[paragraph.kind]);
        QCOMPARE(read, kinds);
        QCOMPARE(document->rewritableText(), text);
        // The reader finds each paragraph at the bytes it stands at.
        MainPartReader reader(part);
        ParagraphTokens paragraph;
        QStringList found;
        while (reader.nextParagraph(paragraph))
            found << QString::fromUtf8(
                part.mid(int(paragraph.begin()), int(paragraph.end() - paragraph.begin())));
        QVERIFY(reader.error().isEmpty());
        QCOMPARE(found, paragraphs);

        const Result<QByteArray> same = writeDocx(*document, document->rewritableText());
        QVERIFY2(same.ok(), qPrintable(same.error()));
        QVERIFY(partsOf(*same)["word/document.xml"].content == part);

        const Result<QByteArray> written = writeDocx(*document, tagged(text));
        QVERIFY2(written.ok(), qPrintable(written.error()));
        const QByteArray newPart = partsOf(*written)["word/document.xml"].content;
        QVERIFY(isWellFormed(newPart));
        QVERIFY(newPart.startsWith(part.left(part.indexOf(paragraphs.first().toUtf8()))));
        QStringList untouched;
        for (int i = 0; i < paragraphs.size(); ++i)
            if (kinds[i] != QLatin1Char('R')) untouched << paragraphs[i];
        QVERIFY(holdsInOrder(newPart, untouched));
        const Result<Docx> again = readDocx(*written);
        QVERIFY2(again.ok(), qPrintable(again.error()));
        QCOMPARE(again->rewritableText(), tagged(text));
        QCOMPARE(again->paragraphs.size(), document->paragraphs.size());
    }

    // The line told for a document names every reason a paragraph was left as it was.
    void countsLineTellsEveryReason() {
        const Result<Docx> document = readDocx(packageWith(mainPartWith(QStringLiteral(
            "<w:p><w:pPr><w:framePr w:dropCap=\"margin\"/></w:pPr><w:r><w:t>本</w:t></w:r></w:p>"
            "<w:p><w:r><w:t>文研究机器翻译。</w:t></w:r></w:p>"
            "<w:p><w:r><w:t>正文。</w:t></w:r></w:p>"
            "<w:p><w:r><w:t>见</w:t></w:r><w:hyperlink><w:r><w:t>网站</w:t></w:r></w:hyperlink></"
            "w:p>"
            "<w:p><w:r><w:t>125.6 mm</w:t></w:r></w:p><w:p/>"))));
        QVERIFY2(document.ok(), qPrintable(document.error()));
        QCOMPARE(
            docxCountsLine(*document),
            QStringLiteral("改写 1 段；未改动 1 段含域、公式、图片、超链接、批注、修订或脚注的"
                           "段落，2 段首字下沉的段落，1 段只有数字、单位和标点的段落，1 段空段"));
    }

    // The exact form a paragraph takes when its text is put back.
    void exactFormsWrittenBack_data() {
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hidden first run")
            << QStringLiteral(
                   "<w:p><w:r><w:rPr><w:vanish/></w:rPr><w:t>隐藏的</w:t></w:r><w:r><w:rPr><w:b/>"
                   "</w:rPr><w:t>看得</w:t></w:r><w:r><w:t>见的。</w:t></w:r></w:p>")
            << QStringLiteral("新的文字")
            << QStringLiteral(
                   "<w:p><w:r><w:rPr><w:vanish/></w:rPr><w:t>隐藏的"
                   "</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t "
                   "xml:space=\"preserve\">新的文字</w:t></w:r></w:p>");
        QTest::newRow("hyphens and a tab")
            << QStringLiteral("<w:p><w:r><w:t>旧</w:t></w:r></w:p>")
            << QStringLiteral("新\u00AD词\u2011语\t后")
            << QStringLiteral(
                   "<w:p><w:r><w:t xml:space=\"preserve\">新</w:t><w:softHyphen/><w:t "
                   "xml:space=\"preserve\">词</w:t><w:noBreakHyphen/><w:t xml:space=\"preserve\">"
                   "语</w:t><w:tab/><w:t xml:space=\"preserve\">后</w:t></w:r></w:p>");
        QTest::newRow("indented")
            << QStringLiteral("<w:p>\r\n  <w:r>\r\n    <w:t>甲</w:t>\r\n  </w:r>\r\n</w:p>")
            << QStringLiteral("乙")
            << QStringLiteral(
                   "<w:p>\r\n  <w:r><w:t xml:space=\"preserve\">乙</w:t>"
                   "</w:r>\r\n</w:p>");
        QTest::newRow("markup characters")
            << QStringLiteral("<w:p><w:r><w:t>旧</w:t></w:r></w:p>")
            << QStringLiteral("a<b & \"c\">d\x01")
            << QStringLiteral(
                   "<w:p><w:r><w:t xml:space=\"preserve\">a&lt;b &amp; \"c\"&gt;d</w:t></w:r>"
                   "</w:p>");
    }

    void exactFormsWrittenBack() {
        QFETCH(QString, paragraph);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QByteArray part = mainPartWith(paragraph);
        const Result<QByteArray> written =
            rewriteMainPart(part, QStringLiteral("word/document.xml"), text);
        QVERIFY2(written.ok(), qPrintable(written.error()));
        QCOMPARE(QString::fromUtf8(*written), QString::fromUtf8(mainPartWith(expected)));
    }

    // The check made before anything is written: a part that is not well-formed, or whose
    // other paragraphs are not the input's, is refused with the reason.
    void aBrokenRewriteIsRefused_data() {
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not well-formed")
            << mainPartWith(QStringLiteral("<w:p><w:r><w:t>新</w:t></w:p><w:p><w:r><w:t>乙</w:t>"
                                           "</w:r></w:p>"))
            << "不是完好的 XML";
        QTest::newRow("another paragraph changed")
            << mainPartWith(QStringLiteral("<w:p><w:r><w:t>新</w:t></w:r></w:p><w:p><w:r><w:t>"
                                           "丙</w:t></w:r></w:p>"))
            << "改写后的 word/document.xml 有误（未改写的第 2 段与原文不同），未写入；"
               "请把原文档报告给开发者";
        QTest::newRow("a paragraph lost")
            << mainPartWith(QStringLiteral("<w:p><w:r><w:t>新</w:t></w:r></w:p>"))
            << "段落数与原文不同";
    }

    void aBrokenRewriteIsRefused() {
        QFETCH(QByteArray, after);
        QFETCH(QString, reason);
        const QByteArray before = mainPartWith(QStringLiteral(
            "<w:p><w:r><w:t>甲</w:t></w:r></w:p><w:p><w:r><w:t>乙</w:t></w:r></w:p>"));
        const Result<bool> checked =
            checkRewrittenPart(before, after, {true, false}, QStringLiteral("word/document.xml"));
        QVERIFY(!checked.ok());
        QVERIFY2(checked.error().contains(reason), qPrintable(checked.error()));
        QVERIFY(checked.error().contains(QStringLiteral("未写入")));
    }

    // The packages Word users have: documents and templates with macros or without, the main
    // part wherever the relationships put it, strict documents. Every part but the main one
    // comes out as stored, the macros and the content types among them.
    void wordPackagesOfEveryKind_data() {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QString>("mainPart");
        const QString documentRelationships = QStringLiteral("word/_rels/document.xml.rels");
        QByteArray macros;
        for (int i = 0; i < 4096; ++i) macros += char((i * 7919 + 13) % 251);
        QTest::newRow(".docm with vbaProject.bin")
            << packageOf(
                   {{QStringLiteral("[Content_Types].xml"),
                     contentTypes(QStringLiteral("word/document.xml"),
                                  QStringLiteral("application/vnd.ms-word.document.macroEnabled."
                                                 "main+xml"),
                                  QStringLiteral("<Default Extension=\"bin\" ContentType=\"applica"
                                                 "tion/vnd.ms-office.vbaProject\"/>"))},
                    {QStringLiteral("_rels/.rels"),
                     rootRelationships(QStringLiteral("word/document.xml"))},
                    {QStringLiteral("word/document.xml"),
                     mainPartWith(QStringLiteral("<w:p><w:r><w:t>带宏的文档。</w:t></w:r></w:p>"))},
                    {documentRelationships,
                     QByteArray("<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas."
                                "openxmlformats.org/package/2006/relationships\"><Relationship "
                                "Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2006/"
                                "relationships/vbaProject\" Target=\"vbaProject.bin\"/>"
                                "</Relationships>")},
                    {QStringLiteral("word/vbaProject.bin"), macros}})
            << "word/document.xml";
        QTest::newRow(".dotx template")
            << packageOf(
                   {{QStringLiteral("[Content_Types].xml"),
                     contentTypes(QStringLiteral("word/document.xml"),
                                  QStringLiteral("application/vnd.openxmlformats-officedocument."
                                                 "wordprocessingml.template.main+xml"))},
                    {QStringLiteral("_rels/.rels"),
                     rootRelationships(QStringLiteral("word/document.xml"))},
                    {QStringLiteral("word/document.xml"),
                     mainPartWith(
                         QStringLiteral("<w:p><w:r><w:t>模板的文字。</w:t></w:r></w:p>"))}})
            << "word/document.xml";
        QTest::newRow("main part at word/document2.xml")
            << packageOf(
                   {{QStringLiteral("[Content_Types].xml"),
                     contentTypes(QStringLiteral("word/document2.xml"), kDocumentType)},
                    {QStringLiteral("_rels/.rels"),
                     rootRelationships(QStringLiteral("/word/document2.xml"))},
                    {QStringLiteral("word/document.xml"),
                     mainPartWith(QStringLiteral("<w:p><w:r><w:t>不是正文</w:t></w:r></w:p>"))},
                    {QStringLiteral("word/_rels/document2.xml.rels"),
                     QByteArray("<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas."
                                "openxmlformats.org/package/2006/relationships\"/>")},
                    {QStringLiteral("word/document2.xml"),
                     mainPartWith(
                         QStringLiteral("<w:p><w:r><w:t>真正的正文。</w:t></w:r></w:p>"))}})
            << "word/document2.xml";
        QTest::newRow("strict")
            << packageOf(
                   {{QStringLiteral("[Content_Types].xml"),
                     contentTypes(QStringLiteral("word/document.xml"), kDocumentType)},
                    {QStringLiteral("_rels/.rels"),
                     rootRelationships(QStringLiteral("word/document.xml"), kStrictOfficeDocument)},
                    {QStringLiteral("word/document.xml"),
                     QStringLiteral("<w:document xmlns:w=\"%1\"><w:body><w:p><w:r><w:t>严格的文档。"
                                    "</w:t></w:r></w:p></w:body></w:document>")
                         .arg(QLatin1String(kStrictWord))
                         .toUtf8()}})
            << "word/document.xml";
    }

    void wordPackagesOfEveryKind() {
        QFETCH(QByteArray, package);
        QFETCH(QString, mainPart);
        const Result<Docx> document = readDocx(package);
        QVERIFY2(document.ok(), qPrintable(document.error()));
        QCOMPARE(document->mainPart, mainPart);
        QCOMPARE(document->count(DocxParagraph::Rewritable), 1);
        const QString rewritten = tagged(document->rewritableText());
        const Result<QByteArray> written = writeDocx(*document, rewritten);
        QVERIFY2(written.ok(), qPrintable(written.error()));
        const QMap<QString, Part> before = partsOf(package);
        const QMap<QString, Part> after = partsOf(*written);
        QCOMPARE(after.keys(), before.keys());
        for (const QString& name : before.keys()) {
            if (name == mainPart) continue;
            QVERIFY2(after[name].stored == before[name].stored, qPrintable(name));
        }
        const Result<Docx> again = readDocx(*written);
        QVERIFY2(again.ok(), qPrintable(again.error()));
        QCOMPARE(again->rewritableText(), rewritten);
        if (document->mainPart != QLatin1String("word/document.xml"))
            QVERIFY(after["word/document.xml"].content == before["word/document.xml"].content);
        // Written back in the namespace it was read in.
        if (QTest::currentDataTag() == QLatin1String("strict"))
            QVERIFY(after[mainPart].content.contains(kStrictWord));
    }

    void wordPackageNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("word");
        QTest::newRow("document") << "论文.docx" << true;
        QTest::newRow("with macros, upper case") << "论文.DOCM" << true;
        QTest::newRow("template") << "/tmp/模板.dotx" << true;
        QTest::newRow("template with macros") << "模板.dotm" << true;
        QTest::newRow("old binary") << "旧.doc" << false;
        QTest::newRow("text") << "文章.txt" << false;
        QTest::newRow("no extension") << "docx" << false;
    }

    void wordPackageNames() {
        QFETCH(QString, name);
        QFETCH(bool, word);
        QCOMPARE(isWordPackageName(name), word);
    }

    // The check while inflating is the one that holds when the declared sizes lie within the
    // limits: the zip library would otherwise hand on whatever the stream inflates to.
    void inflatingPastTheLimitIsToldApart() {
        const QByteArray thesis = fixture("thesis.docx");
        QBuffer buffer;
        buffer.setData(thesis);
        QuaZip zip(&buffer);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        const Result<QByteArray> inflated =
            inflatePart(zip, QStringLiteral("word/document.xml"), 1000);
        QVERIFY(!inflated.ok());
        QCOMPARE(inflated.error(),
                 QStringLiteral("word/document.xml 解压时超出了 zip 中记下的大小，且超过 64 MB "
                                "或其压缩大小的 100 倍，不像是文档，已拒绝"));
        QVERIFY(inflatePart(zip, QStringLiteral("word/document.xml"), 1 << 20).ok());
    }

    void onlyFigures_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("figures");
        QTest::newRow("percentage") << "3.42%" << true;
        QTest::newRow("decimal") << "125.6" << true;
        QTest::newRow("with a unit") << "−12.5 kg" << true;
        QTest::newRow("full-width") << "（１２３）％" << true;
        QTest::newRow("date in Chinese units") << "2024年5月" << true;
        QTest::newRow("dashes") << "——" << true;
        QTest::newRow("a word beside a number") << "表3" << false;
        QTest::newRow("a heading with a number") << "第 3 章" << false;
        QTest::newRow("an English word") << "Fig. 3" << false;
        QTest::newRow("a sentence") << "样本数为 125。" << false;
    }

    void onlyFigures() {
        QFETCH(QString, text);
        QFETCH(bool, figures);
        QCOMPARE(isOnlyFigures(text), figures);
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
