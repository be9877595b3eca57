/*
 * Builds a Word package in memory from a size and a seed. Headings, tables and paragraphs are
 * appended as ready-made XML until the main part reaches its size, and the package then adds the
 * content types and relationships that lead a reader to it. One random generator is passed by
 * reference through all the helpers, so a seed and size always give the same main part, and one
 * draw added or removed changes everything after it.
 */
#include "docx_generator.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QRandomGenerator>
#include <QString>

namespace quenvaro::bench {
namespace {

// Characters from U+4E00 to U+59B7, each three bytes in UTF-8, with a comma after about one in
// twelve. The full stop comes on top of the count: 6 characters give at least 21 bytes. None of
// them needs escaping in XML.
QByteArray words(QRandomGenerator& random, int characters) {
    QString text;
    for (int i = 0; i < characters; ++i) {
        text += QChar(0x4E00 + random.bounded(3000));
        if (random.bounded(12) == 0) text += QStringLiteral("，");
    }
    return text.toUtf8() + "。";
}

QByteArray paragraph(QRandomGenerator& random) {
    QByteArray xml = "<w:p w:rsidR=\"00A1B2C3\" w:rsidRDefault=\"00A1B2C3\">";
    // Paragraph properties have to precede the runs, as run properties have to precede the text in
    // each run below.
    if (random.bounded(4) == 0)
        xml += "<w:pPr><w:jc w:val=\"both\"/><w:ind w:firstLine=\"420\"/></w:pPr>";
    const int runs = 1 + random.bounded(4);
    for (int run = 0; run < runs; ++run) {
        xml += "<w:r>";
        // A third of the runs are bold. The second draw is made just for the others, so about one
        // run in thirty is hidden (2/3 × 1/20).
        if (random.bounded(3) == 0)
            xml +=
                "<w:rPr><w:rFonts w:hint=\"eastAsia\"/><w:b/><w:lang "
                "w:eastAsia=\"zh-CN\"/></w:rPr>";
        else if (random.bounded(20) == 0)
            xml += "<w:rPr><w:vanish/></w:rPr>";
        xml += "<w:t xml:space=\"preserve\">" + words(random, 10 + random.bounded(60)) + "</w:t>";
        if (random.bounded(10) == 0) xml += "<w:tab/><w:t>" + words(random, 5) + "</w:t>";
        xml += "</w:r>";
    }
    // rId9 must stay the Id that generatedDocx() declares in the main part's relationships, or the
    // link points to nothing.
    if (random.bounded(15) == 0)
        xml += "<w:hyperlink r:id=\"rId9\"><w:r><w:t>" + words(random, 6) +
               "</w:t></w:r></w:hyperlink>";
    return xml + "</w:p>\n";
}

QByteArray table(QRandomGenerator& random) {
    QByteArray xml = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>";
    for (int row = 0; row < 4; ++row) {
        xml += "<w:tr>";
        for (int cell = 0; cell < 3; ++cell) {
            // The first cell of a row holds words, the other two a percentage with up to two
            // decimals: a draw of 1234 gives 12.34%, 1200 gives 12%.
            const QByteArray text = cell == 0
                                        ? words(random, 6)
                                        : QByteArray::number(random.bounded(10000) / 100.0) + "%";
            xml += "<w:tc><w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:tc>";
        }
        xml += "</w:tr>";
    }
    return xml + "</w:tbl>\n";
}

}  // namespace

// The size counts UTF-8 bytes, not characters. It is checked between blocks, so the part runs over
// by at most one block and the closing tags; a size of 0 gives a valid document with an empty
// body.
QByteArray generatedMainPart(qint64 bytes, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships\"><w:body>\n";
    // Reserved in one go, with room for the last block and the closing tags, so that a 50 MB part
    // isn't copied again and again as it grows.
    xml.reserve(int(bytes + 4096));
    while (xml.size() < bytes) {
        // Of forty blocks, about one is a heading, one a table and the rest paragraphs.
        const int shape = random.bounded(40);
        if (shape == 0)
            xml += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>" +
                   words(random, 8) + "</w:t></w:r></w:p>\n";
        else if (shape == 1)
            xml += table(random);
        else
            xml += paragraph(random);
    }
    return xml + "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>";
}

QByteArray generatedDocx(qint64 mainPartBytes, quint32 seed) {
    const QByteArray declaration =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const QByteArray types =
        declaration +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
        "Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override "
        "PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const QByteArray relationships =
        declaration +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    const QByteArray documentRelationships =
        declaration +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/hyperlink\" Target=\"https://example.org/\" TargetMode=\"External\"/>"
        "</Relationships>";
    QBuffer buffer;
    QuaZip zip(&buffer);
    zip.open(QuaZip::mdCreate);
    // Each entry is closed before the next is opened, since a zip takes one open entry at a time.
    const auto add = [&zip](const char* name, const QByteArray& content) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromLatin1(name)));
        file.write(content);
        file.close();
    };
    add("[Content_Types].xml", types);
    add("_rels/.rels", relationships);
    add("word/_rels/document.xml.rels", documentRelationships);
    add("word/document.xml", generatedMainPart(mainPartBytes, seed));
    // Closing writes the zip's central directory; the buffer is not a readable package before
    // that.
    zip.close();
    return buffer.data();
}

}  // namespace quenvaro::bench
