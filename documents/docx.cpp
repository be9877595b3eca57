#include "documents/docx.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QRegularExpression>
#include <QTextCodec>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <vector>

namespace quenvaro {
namespace {

const QString kMainPart = QStringLiteral("word/document.xml");
const QString kWordNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

template <typename T>
Result<T> refused(const QString& reason) {
    return Result<T>::failure(reason);
}

// One token of the main part, with where it stands in the part's text: whatever is not
// rewritten is copied from there as it was, character for character.
struct Token {
    QXmlStreamReader::TokenType type = QXmlStreamReader::NoToken;
    QString qualifiedName;
    QString namespaceUri;
    QString name;
    QXmlStreamAttributes attributes;
    QString text;  // characters
    qint64 begin = 0;
    qint64 end = 0;
};

using Tokens = std::vector<Token>;

bool isWord(const Token& token, const char* name) {
    return token.namespaceUri == kWordNamespace && token.name == QLatin1String(name);
}

bool isStart(const Token& token) { return token.type == QXmlStreamReader::StartElement; }

// The index of the end token of the element that starts at `start`.
size_t endOf(const Tokens& tokens, size_t start) {
    int depth = 0;
    for (size_t i = start; i < tokens.size(); ++i) {
        if (tokens[i].type == QXmlStreamReader::StartElement) ++depth;
        if (tokens[i].type == QXmlStreamReader::EndElement && --depth == 0) return i;
    }
    return tokens.size() - 1;
}

Result<Tokens> tokenize(const QString& xml) {
    QXmlStreamReader reader(xml);
    Tokens tokens;
    qint64 offset = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType type = reader.readNext();
        // A document type can declare entities that expand a few bytes into gigabytes, or
        // name files to read; a Word document has none.
        if (type == QXmlStreamReader::DTD || type == QXmlStreamReader::EntityReference)
            return refused<Tokens>(QStringLiteral(
                "word/document.xml 含有文档类型声明（DTD）或实体，Word 文档不会有，已拒绝"));
        if (type == QXmlStreamReader::Invalid) break;
        Token token;
        token.type = type;
        token.qualifiedName = reader.qualifiedName().toString();
        token.namespaceUri = reader.namespaceUri().toString();
        token.name = reader.name().toString();
        if (type == QXmlStreamReader::StartElement) token.attributes = reader.attributes();
        if (type == QXmlStreamReader::Characters) token.text = reader.text().toString();
        token.begin = offset;
        token.end = offset = reader.characterOffset();
        tokens.push_back(std::move(token));
    }
    if (reader.hasError())
        return refused<Tokens>(QStringLiteral("word/document.xml 不是完好的 XML（第 %1 行：%2）")
                                   .arg(reader.lineNumber())
                                   .arg(reader.errorString()));
    return Result<Tokens>::success(std::move(tokens));
}

// The main part as text. Word writes it in UTF-8, as XML's default is; the reader is given
// text so that its offsets are positions in that text.
Result<QString> mainPartText(const QByteArray& xml) {
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(xml.constData(), xml.size(), &state);
    if (state.invalidChars != 0 || state.remainingChars != 0)
        return Result<QString>::failure(QStringLiteral("word/document.xml 不是 UTF-8 文本"));
    return Result<QString>::success(text);
}

// What may stand directly in a paragraph, and in a run, whose text is rewritten: anything else
// (a field, an equation, a drawing, a hyperlink, a comment, a tracked change, a break) would be
// lost or misplaced by the rewording, so its paragraph is left alone.
bool keptInParagraph(const Token& child) {
    for (const char* name :
         {"pPr", "r", "bookmarkStart", "bookmarkEnd", "proofErr", "permStart", "permEnd"})
        if (isWord(child, name)) return true;
    return false;
}

bool keptInRun(const Token& child) {
    for (const char* name : {"rPr", "t", "tab", "lastRenderedPageBreak", "softHyphen"})
        if (isWord(child, name)) return true;
    return false;
}

// Tracked changes of properties, inside a paragraph's or a run's properties.
bool holdsTrackedChange(const Tokens& tokens, size_t start, size_t end) {
    for (size_t i = start; i <= end; ++i)
        if (isStart(tokens[i]))
            for (const char* name :
                 {"pPrChange", "rPrChange", "ins", "del", "moveFrom", "moveTo", "numberingChange"})
                if (isWord(tokens[i], name)) return true;
    return false;
}

// A run's properties as text, without those that do not show (the language, the spelling
// check), so that runs split only by the editor's bookkeeping count as alike.
QString formattingOf(const Tokens& tokens, size_t start, size_t end) {
    QString shape;
    for (size_t i = start; i <= end; ++i) {
        const Token& token = tokens[i];
        if (isStart(token) && (isWord(token, "lang") || isWord(token, "noProof"))) {
            i = endOf(tokens, i);
            continue;
        }
        if (isStart(token)) {
            shape += QLatin1Char('<') + token.name;
            for (const QXmlStreamAttribute& attribute : token.attributes)
                shape += QLatin1Char(' ') + attribute.name() + QLatin1Char('=') + attribute.value();
        } else if (token.type == QXmlStreamReader::EndElement) {
            shape += QLatin1Char('>');
        }
    }
    return shape;
}

// Where a paragraph is in the tokens, and what it is.
struct ParagraphSpan {
    size_t start = 0;
    size_t end = 0;
    DocxParagraph paragraph;
};

// The text inside an element, from every w:t below it.
QString textWithin(const Tokens& tokens, size_t start, size_t end) {
    QString text;
    bool inText = false;
    for (size_t i = start; i <= end; ++i) {
        const Token& token = tokens[i];
        if (isWord(token, "t")) {
            inText = isStart(token);
        } else if (inText && token.type == QXmlStreamReader::Characters) {
            // A paragraph is one line of the text that the service gets.
            text += QString(token.text)
                        .replace(QLatin1Char('\n'), QLatin1Char(' '))
                        .replace(QLatin1Char('\r'), QLatin1Char(' '));
        } else if (isStart(token) && isWord(token, "tab")) {
            text += QLatin1Char('\t');
        } else if (isStart(token) && (isWord(token, "br") || isWord(token, "cr"))) {
            text += QLatin1Char(' ');
        }
    }
    return text;
}

DocxParagraph judge(const Tokens& tokens, size_t start, size_t end) {
    DocxParagraph paragraph;
    paragraph.text = textWithin(tokens, start, end);
    bool untouched = false;
    bool firstFormatting = true;
    QString formatting;
    for (size_t i = start + 1; i < end; ++i) {
        const Token& child = tokens[i];
        if (!isStart(child)) continue;
        const size_t childEnd = endOf(tokens, i);
        if (!keptInParagraph(child) ||
            (isWord(child, "pPr") && holdsTrackedChange(tokens, i, childEnd))) {
            untouched = true;
            break;
        }
        if (isWord(child, "r")) {
            QString runFormatting;
            bool holdsText = false;
            for (size_t j = i + 1; j < childEnd; ++j) {
                const Token& part = tokens[j];
                if (!isStart(part)) continue;
                const size_t partEnd = endOf(tokens, j);
                if (!keptInRun(part) ||
                    (isWord(part, "rPr") && holdsTrackedChange(tokens, j, partEnd)))
                    untouched = true;
                if (isWord(part, "rPr")) runFormatting = formattingOf(tokens, j, partEnd);
                if (isWord(part, "t") || isWord(part, "tab")) holdsText = true;
                j = partEnd;
            }
            if (holdsText) {
                if (!firstFormatting && runFormatting != formatting)
                    paragraph.mixedFormatting = true;
                formatting = runFormatting;
                firstFormatting = false;
            }
        }
        i = childEnd;
    }
    if (untouched) {
        paragraph.kind = DocxParagraph::Untouched;
        paragraph.mixedFormatting = false;
    } else if (paragraph.text.trimmed().isEmpty()) {
        paragraph.kind = DocxParagraph::Empty;
        paragraph.mixedFormatting = false;
    } else {
        paragraph.kind = DocxParagraph::Rewritable;
    }
    return paragraph;
}

// The outermost paragraphs of the body, table cells included. A paragraph inside another one
// (in a text box) goes with the one around it.
std::vector<ParagraphSpan> paragraphsOf(const Tokens& tokens) {
    std::vector<ParagraphSpan> spans;
    bool inBody = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (isWord(token, "body")) inBody = isStart(token);
        if (!inBody || !isStart(token) || !isWord(token, "p")) continue;
        const size_t end = endOf(tokens, i);
        spans.push_back({i, end, judge(tokens, i, end)});
        i = end;
    }
    return spans;
}

// The paragraph with its text in its first run: the paragraph's start and properties, its
// bookmarks and the first text run's start and properties are copied from the part; the other
// runs go. The new text's elements are written by the XML writer.
QString rewrittenParagraph(const QString& source, const Tokens& tokens, const ParagraphSpan& span,
                           const QString& text) {
    const auto copied = [&](size_t first, size_t last) {
        return source.mid(int(tokens[first].begin), int(tokens[last].end - tokens[first].begin));
    };
    QString paragraph = copied(span.start, span.start);
    bool written = false;
    for (size_t i = span.start + 1; i < span.end; ++i) {
        const Token& child = tokens[i];
        if (!isStart(child)) {
            paragraph += copied(i, i);
            continue;
        }
        const size_t childEnd = endOf(tokens, i);
        if (!isWord(child, "r")) {
            paragraph += copied(i, childEnd);
            i = childEnd;
            continue;
        }
        bool holdsText = false;
        for (size_t j = i + 1; j < childEnd; ++j)
            if (isWord(tokens[j], "t") || isWord(tokens[j], "tab")) holdsText = true;
        if (holdsText && !written) {
            written = true;
            paragraph += copied(i, i);
            for (size_t j = i + 1; j < childEnd; ++j) {
                if (isStart(tokens[j]) && isWord(tokens[j], "rPr")) {
                    paragraph += copied(j, endOf(tokens, j));
                    break;
                }
            }
            // The run's own prefix for the elements added to it.
            const QString prefix =
                child.qualifiedName.left(child.qualifiedName.indexOf(QLatin1Char(':')) + 1);
            QString added;
            QXmlStreamWriter writer(&added);
            const QStringList pieces = text.split(QLatin1Char('\t'));
            for (int k = 0; k < pieces.size(); ++k) {
                if (k > 0) writer.writeEmptyElement(prefix + QStringLiteral("tab"));
                if (pieces[k].isEmpty() && pieces.size() > 1) continue;
                writer.writeStartElement(prefix + QStringLiteral("t"));
                writer.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
                writer.writeCharacters(pieces[k]);
                writer.writeEndElement();
            }
            writer.writeCharacters(QString());  // finishes a <w:tab/> at the end
            paragraph += added + copied(childEnd, childEnd);
        }
        i = childEnd;
    }
    return paragraph + copied(span.end, span.end);
}

// XML 1.0 allows no control characters but tab, line feed and carriage return; a service's
// answer could hold one.
QString xmlSafe(QString text) {
    text.remove(
        QRegularExpression(QStringLiteral("[\\x00-\\x08\\x0B\\x0C\\x0E-\\x1F\\x{FFFE}\\x{FFFF}]")));
    return text;
}

bool isCompoundFile(const QByteArray& bytes) {
    return bytes.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

// A part inflated, with the limits on its size kept while it inflates: the sizes that the
// archive declares are the archive's word only.
Result<QByteArray> inflatePart(QuaZip& zip, const QuaZipFileInfo64& info) {
    if (!zip.setCurrentFile(info.name))
        return refused<QByteArray>(QStringLiteral("无法读取 %1").arg(info.name));
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return refused<QByteArray>(QStringLiteral("无法读取 %1（zip 文件已损坏）").arg(info.name));
    const qint64 limit = std::min<qint64>(
        kMaxDocxPartBytes,
        std::max<qint64>(64 * 1024, qint64(info.compressedSize) * kMaxDocxInflation));
    QByteArray bytes;
    char buffer[64 * 1024];
    qint64 read = 0;
    while ((read = file.read(buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, int(read));
        if (bytes.size() > limit)
            return refused<QByteArray>(
                QStringLiteral("%1 解压后超过 64 MB 或其压缩大小的 100 倍，不像是文档，已拒绝")
                    .arg(info.name));
    }
    file.close();
    if (read < 0 || file.getZipError() != UNZ_OK)
        return refused<QByteArray>(QStringLiteral("无法读取 %1（zip 文件已损坏）").arg(info.name));
    return Result<QByteArray>::success(bytes);
}

}  // namespace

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
    return lines.join(QLatin1Char('\n'));
}

QString Docx::allText() const {
    QStringList lines;
    for (const DocxParagraph& paragraph : paragraphs) lines << paragraph.text;
    return lines.join(QLatin1Char('\n'));
}

QString oldWordFormatReason() {
    return QStringLiteral(
        "是旧的 Word 97-2003 文档（.doc），请先转换为 .docx，例如用 Word 另存为，或运行 "
        "soffice --headless --convert-to docx 文件名.doc");
}

Result<Docx> readDocx(const QByteArray& bytes) {
    if (isCompoundFile(bytes)) {
        // Word keeps a document with an opening password as an encrypted package inside such a
        // compound file.
        if (bytes.contains(QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e", 31)))
            return refused<Docx>(
                QStringLiteral("文档已加密（设有打开密码），请在 Word 中去掉密码后再试"));
        return refused<Docx>(oldWordFormatReason());
    }
    if (!bytes.startsWith("PK\x03\x04"))
        return refused<Docx>(QStringLiteral("不是 .docx 文档（不是 zip 文件）"));
    QBuffer buffer;
    buffer.setData(bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return refused<Docx>(QStringLiteral("不是 .docx 文档（zip 文件已损坏）"));
    const QList<QuaZipFileInfo64> parts = zip.getFileInfoList64();
    if (zip.getZipError() != UNZ_OK)
        return refused<Docx>(QStringLiteral("不是 .docx 文档（zip 文件已损坏）"));
    const QuaZipFileInfo64* main = nullptr;
    for (const QuaZipFileInfo64& part : parts) {
        if (part.flags & 1)
            return refused<Docx>(QStringLiteral("文档已加密，请在 Word 中去掉密码后再试"));
        if (qint64(part.uncompressedSize) > kMaxDocxPartBytes ||
            (part.uncompressedSize > 64 * 1024 &&
             part.uncompressedSize > part.compressedSize * kMaxDocxInflation))
            return refused<Docx>(
                QStringLiteral("%1 解压后超过 64 MB 或其压缩大小的 100 倍，不像是文档，已拒绝")
                    .arg(part.name));
        if (part.name == kMainPart) main = &part;
    }
    if (!main) return refused<Docx>(QStringLiteral("缺少 word/document.xml，不是 Word 文档"));
    const Result<QByteArray> xml = inflatePart(zip, *main);
    if (!xml) return refused<Docx>(xml.error());
    const Result<QString> text = mainPartText(*xml);
    if (!text) return refused<Docx>(text.error());
    const Result<Tokens> tokens = tokenize(*text);
    if (!tokens) return refused<Docx>(tokens.error());
    Docx document;
    document.package = bytes;
    document.documentXml = *xml;
    for (const ParagraphSpan& span : paragraphsOf(*tokens)) document.paragraphs << span.paragraph;
    return Result<Docx>::success(document);
}

Result<QByteArray> writeDocx(const Docx& document, const QString& rewritten) {
    const QStringList lines = rewritten.split(QLatin1Char('\n'));
    const int expected = document.count(DocxParagraph::Rewritable);
    if (lines.size() != expected)
        return refused<QByteArray>(
            QStringLiteral("改写结果有 %1 段，原文有 %2 段可改写的段落，对不上，未写入")
                .arg(lines.size())
                .arg(expected));
    const Result<QString> source = mainPartText(document.documentXml);
    if (!source) return refused<QByteArray>(source.error());
    const Result<Tokens> tokens = tokenize(*source);
    if (!tokens) return refused<QByteArray>(tokens.error());

    // The part as it was, with each rewritable paragraph put in anew.
    QString part;
    qint64 copiedTo = 0;
    int line = 0;
    for (const ParagraphSpan& span : paragraphsOf(*tokens)) {
        if (span.paragraph.kind != DocxParagraph::Rewritable) continue;
        const qint64 begin = (*tokens)[span.start].begin;
        part += source->mid(int(copiedTo), int(begin - copiedTo));
        part += rewrittenParagraph(*source, *tokens, span, xmlSafe(lines[line++]));
        copiedTo = (*tokens)[span.end].end;
    }
    part += source->mid(int(copiedTo));
    const QByteArray xml = part.toUtf8();

    QBuffer original;
    original.setData(document.package);
    QuaZip in(&original);
    QBuffer target;
    QuaZip out(&target);
    const auto broken = [] {
        return refused<QByteArray>(QStringLiteral("无法写出 .docx（zip 出错）"));
    };
    if (!in.open(QuaZip::mdUnzip)) return broken();
    out.setUtf8Enabled(true);
    if (!out.open(QuaZip::mdCreate)) return broken();
    out.setComment(in.getComment());
    for (bool more = in.goToFirstFile(); more; more = in.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!in.getCurrentFileInfo(&info)) return broken();
        QuaZipFile from(&in);
        QuaZipFile to(&out);
        if (info.name == kMainPart) {
            QuaZipNewInfo fresh(info);
            if (!to.open(QIODevice::WriteOnly, fresh) || to.write(xml) != xml.size())
                return broken();
        } else {
            // Copied as it is stored, compressed bytes and checksum alike.
            int method = 0;
            int level = 0;
            if (!from.open(QIODevice::ReadOnly, &method, &level, true)) return broken();
            const QByteArray stored = from.readAll();
            from.close();
            QuaZipNewInfo same(info);
            same.uncompressedSize = ulong(info.uncompressedSize);
            if (!to.open(QIODevice::WriteOnly, same, nullptr, info.crc, method, level, true) ||
                to.write(stored) != stored.size())
                return broken();
        }
        to.close();
        if (to.getZipError() != ZIP_OK) return broken();
    }
    out.close();
    if (out.getZipError() != ZIP_OK) return broken();
    return Result<QByteArray>::success(target.data());
}

QString docxCountsLine(const Docx& document) {
    QString line = QStringLiteral("改写 %1 段").arg(document.count(DocxParagraph::Rewritable));
    if (const int mixed = document.mixedFormatting())
        line += QStringLiteral(
                    "，其中 %1 段原有不同的格式（如加粗的词、上标），改写后只保留了段首的格式")
                    .arg(mixed);
    const int untouched = document.count(DocxParagraph::Untouched);
    const int empty = document.count(DocxParagraph::Empty);
    if (untouched || empty)
        line += QStringLiteral(
                    "；未改动 %1 段含域、公式、图片、超链接、批注、修订或脚注的段落，%2 段空段")
                    .arg(untouched)
                    .arg(empty);
    return line;
}

}  // namespace quenvaro
