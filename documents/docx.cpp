/*
 * Turns a Word package into a list of judged paragraphs and puts reworded text back into it.
 * readDocx() takes out the main part, checks it and passes its paragraphs through one judge.
 * rewritableText() then gives the lines to reword, and writeDocx() matches the reworded lines to
 * paragraphs by their order alone. Only the compressed package is kept between the two, so writing
 * starts by reading the main part again.
 */
#include "documents/docx.h"

#include <QFileInfo>
#include <algorithm>

#include "documents/docx_part_reader.h"
#include "documents/docx_writer.h"

namespace quenvaro {

int Docx::count(DocxParagraph::Kind kind) const {
    return int(std::count_if(paragraphs.begin(), paragraphs.end(),
                             [kind](const DocxParagraph& p) { return p.kind == kind; }));
}

int Docx::mixedFormatting() const {
    return int(std::count_if(paragraphs.begin(), paragraphs.end(),
                             [](const DocxParagraph& p) { return p.mixedFormatting; }));
}

QString Docx::rewritableText() const {
    QStringList lines;
    for (const DocxParagraph& paragraph : paragraphs)
        if (paragraph.kind == DocxParagraph::Rewritable) lines << paragraph.text;
    // Line n belongs to the nth rewritable paragraph. This holds because the judge turns line
    // breaks inside a paragraph's text into blanks.
    return lines.join(QLatin1Char('\n'));
}

QString Docx::allText() const {
    QStringList lines;
    for (const DocxParagraph& paragraph : paragraphs) lines << paragraph.text;
    return lines.join(QLatin1Char('\n'));
}

const QStringList& wordPackageSuffixes() {
    static const QStringList suffixes{QStringLiteral("docx"), QStringLiteral("docm"),
                                      QStringLiteral("dotx"), QStringLiteral("dotm")};
    return suffixes;
}

bool isWordPackageName(const QString& path) {
    // Only what follows the last dot counts, in either case: a.b.DOCX is a Word package's name,
    // docx alone is not.
    return wordPackageSuffixes().contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

Result<Docx> readDocx(const QByteArray& bytes) {
    const Result<MainPart> main = readMainPart(bytes);
    if (!main) return Result<Docx>::failure(main.error());
    const Result<bool> readable = checkMainPart(main->xml, main->name);
    if (!readable) return Result<Docx>::failure(readable.error());
    Docx document;
    document.package = bytes;
    document.mainPart = main->name;
    MainPartReader reader(main->xml);
    // One judge serves the whole document, since it remembers from one paragraph to the next
    // whether a drop cap came before.
    ParagraphJudge judge;
    ParagraphTokens paragraph;
    while (reader.nextParagraph(paragraph)) document.paragraphs << judge.judge(paragraph);
    // The end of the loop alone does not tell the end of the part from a reading error. On an
    // error the paragraphs gathered so far are dropped with the document.
    if (!reader.error().isEmpty())
        return Result<Docx>::failure(
            QStringLiteral("%1 无法读取（%2）").arg(main->name, reader.error()));
    return Result<Docx>::success(document);
}

Result<QByteArray> writeDocx(const Docx& document, const QString& rewritten) {
    // Two line feeds make three lines, and an empty text still makes one. A document without
    // rewritable paragraphs expects 0 and so fails here whatever the text.
    const int lines = int(rewritten.count(QLatin1Char('\n'))) + 1;
    const int expected = document.count(DocxParagraph::Rewritable);
    if (lines != expected)
        return Result<QByteArray>::failure(
            QStringLiteral("改写结果有 %1 段，原文有 %2 段可改写的段落，对不上，未写入")
                .arg(lines)
                .arg(expected));
    QString name;
    QByteArray part;
    {
        // The input's main part goes before the package is written.
        const Result<MainPart> main = readMainPart(document.package);
        if (!main) return Result<QByteArray>::failure(main.error());
        const Result<QByteArray> written = rewriteMainPart(main->xml, main->name, rewritten);
        if (!written) return Result<QByteArray>::failure(written.error());
        name = main->name;
        part = *written;
    }
    return withPartReplaced(document.package, name, part);
}

QString docxCountsLine(const Docx& document) {
    QString line = QStringLiteral("改写 %1 段").arg(document.count(DocxParagraph::Rewritable));
    if (const int mixed = document.mixedFormatting())
        line += QStringLiteral(
                    "，其中 %1 段原有不同的格式（如加粗的词、上标），改写后只保留了段首的格式")
                    .arg(mixed);
    const int untouched = document.count(DocxParagraph::Untouched);
    const int dropCaps = document.count(DocxParagraph::DropCap);
    const int figures = document.count(DocxParagraph::Figures);
    const int empty = document.count(DocxParagraph::Empty);
    // One count above zero brings in the whole clause. Untouched and empty paragraphs are then
    // told even at 0, drop caps and figures only when there are some.
    if (untouched || dropCaps || figures || empty) {
        line += QStringLiteral("；未改动 %1 段含域、公式、图片、超链接、批注、修订或脚注的段落")
                    .arg(untouched);
        if (dropCaps) line += QStringLiteral("，%1 段首字下沉的段落").arg(dropCaps);
        if (figures) line += QStringLiteral("，%1 段只有数字、单位和标点的段落").arg(figures);
        line += QStringLiteral("，%1 段空段").arg(empty);
    }
    return line;
}

}  // namespace quenvaro
