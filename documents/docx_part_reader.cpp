/*
 * Cuts a WordprocessingML part into tokens that know their byte positions, and gathers the tokens
 * of one body paragraph at a time. nextParagraph pulls from nextToken, which keeps the position,
 * the names of the open elements and the namespace bindings between calls, so the part is read
 * once, forwards. The first failure is kept and ends the reading. checkMainPart is a pass of its
 * own with Qt's XML reader, for the encoding and the rules of XML that the tokenizer does not
 * test.
 */
#include "documents/docx_part_reader.h"

#include <QBuffer>
#include <QTextCodec>
#include <QXmlStreamReader>
#include <cstring>
#include <optional>

namespace quenvaro {
namespace {

// The transitional and the strict form of the format use different URIs. Elements are recognised
// by these, not by their prefix, which a document may choose freely.
bool isWordNamespace(const QByteArray& uri) {
    return uri == "http://schemas.openxmlformats.org/wordprocessingml/2006/main" ||
           uri == "http://purl.oclc.org/ooxml/wordprocessingml/main";
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool endsName(char c) { return isSpace(c) || c == '/' || c == '>' || c == '='; }

// The characters of a text or an attribute value as the XML is read: references resolved, line
// ends as line feeds. Nothing when a reference is broken.
std::optional<QString> decoded(const char* begin, const char* end) {
    const QByteArray raw = QByteArray::fromRawData(begin, int(end - begin));
    // With neither a reference nor a carriage return there is nothing to replace, and the bytes
    // are converted in one go.
    if (!raw.contains('&') && !raw.contains('\r'))
        return QString::fromUtf8(begin, int(end - begin));
    QString text;
    // The first byte not yet converted. The text is cut only at a carriage return, an ampersand or
    // a semicolon, which are never part of a longer UTF-8 sequence, so no character is split.
    const char* run = begin;
    const auto flush = [&](const char* upTo) { text += QString::fromUtf8(run, int(upTo - run)); };
    for (const char* c = begin; c < end;) {
        if (*c == '\r') {
            flush(c);
            text += QLatin1Char('\n');
            // A carriage return with its line feed gives one line feed, and so does a lone
            // carriage return.
            c += (c + 1 < end && c[1] == '\n') ? 2 : 1;
            run = c;
            continue;
        }
        if (*c != '&') {
            ++c;
            continue;
        }
        flush(c);
        const char* semicolon = static_cast<const char*>(std::memchr(c, ';', size_t(end - c)));
        if (!semicolon) return std::nullopt;
        const QByteArray name(c + 1, int(semicolon - c - 1));
        if (name == "lt") {
            text += QLatin1Char('<');
        } else if (name == "gt") {
            text += QLatin1Char('>');
        } else if (name == "amp") {
            text += QLatin1Char('&');
        } else if (name == "quot") {
            text += QLatin1Char('"');
        } else if (name == "apos") {
            text += QLatin1Char('\'');
        } else if (name.startsWith('#')) {
            bool ok = false;
            const uint code =
                name.startsWith("#x") ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (!ok || code == 0 || code > 0x10FFFF) return std::nullopt;
            const char32_t point = code;
            // A point past U+FFFF becomes two UTF-16 units: &#x1F600; adds a surrogate pair.
            text += QString::fromUcs4(&point, 1);
        } else {
            return std::nullopt;
        }
        // Goes on after the semicolon, so what a reference gave is not read again: "&amp;lt;"
        // yields the four characters "&lt;", not "<".
        c = run = semicolon + 1;
    }
    flush(end);
    return text;
}

QByteArray localOf(const QByteArray& qualified) {
    const int colon = qualified.indexOf(':');
    return colon < 0 ? qualified : qualified.mid(colon + 1);
}

// "w:p" gives "w" and "p" gives an empty prefix, under which startTag also files the default
// namespace.
QByteArray prefixOf(const QByteArray& qualified) {
    const int colon = qualified.indexOf(':');
    return colon < 0 ? QByteArray() : qualified.left(colon);
}

}  // namespace

// Looks only at attributes in the Word namespace, and returns a null string when there is none of
// that name.
QString XmlToken::attribute(const char* local) const {
    for (const Attribute& attribute : attributes)
        if (attribute.word && attribute.name == local) return attribute.value;
    return QString();
}

// Direct children only, by index; their end tags are not listed. For a run at 0 with a w:t at 1,
// its text at 2, the w:t's end at 3 and the run's end at 4, the loop takes 1, jumps to 3 and stops
// at 4. An empty element is its own match, so it has no children and skips nothing.
std::vector<int> ParagraphTokens::childrenOf(int index) const {
    std::vector<int> children;
    const XmlToken& element = tokens[size_t(index)];
    for (int i = index + 1; i < element.match; ++i) {
        children.push_back(i);
        if (tokens[size_t(i)].type == XmlToken::Start) i = tokens[size_t(i)].match;
    }
    return children;
}

MainPartReader::MainPartReader(const QByteArray& part) : part_(part) {
    // The byte-order mark is no token: it stays where it is, before the first one.
    if (part_.startsWith("\xEF\xBB\xBF")) at_ = 3;
}

// Keeps the first reason and moves to the end of the part, so that later calls of nextToken stop
// at once. Returns false so that a caller can fail and return in one statement.
bool MainPartReader::fail(const QString& reason) {
    if (error_.isEmpty()) error_ = reason;
    at_ = part_.size();
    return false;
}

// Searches from the newest binding back, so an inner declaration hides an outer one for the same
// prefix. An unbound prefix is not Word's.
bool MainPartReader::isWordPrefix(const QByteArray& prefix) const {
    for (auto binding = bindings_.rbegin(); binding != bindings_.rend(); ++binding)
        if (binding->prefix == prefix) return binding->word;
    return false;
}

// Returns false at the end of the part and on a failure alike; error_ tells them apart. Each token
// begins where the one before it ended, so together they cover the part without gaps.
bool MainPartReader::nextToken(XmlToken& token) {
    token = XmlToken();
    const char* data = part_.constData();
    const qint64 size = part_.size();
    if (at_ >= size) return false;
    token.begin = at_;
    // The position just past the closing mark, or -1 when it does not occur.
    const auto until = [&](const char* closing, qint64 from) -> qint64 {
        const int found = part_.indexOf(closing, int(from));
        return found < 0 ? -1 : found + qint64(std::strlen(closing));
    };
    if (data[at_] != '<') {
        const int next = part_.indexOf('<', int(at_));
        const qint64 end = next < 0 ? size : next;
        token.type = XmlToken::Text;
        std::optional<QString> text = decoded(data + at_, data + end);
        if (!text) return fail(QStringLiteral("字符引用有误"));
        token.text = std::move(*text);
        token.end = at_ = end;
        return true;
    }
    const auto startsWith = [&](const char* opening) {
        const qint64 length = qint64(std::strlen(opening));
        return size - at_ >= length && std::memcmp(data + at_, opening, size_t(length)) == 0;
    };
    if (startsWith("<![CDATA[")) {
        const qint64 end = until("]]>", at_ + 9);
        if (end < 0) return fail(QStringLiteral("CDATA 没有结束"));
        token.type = XmlToken::Text;
        // References are not resolved inside CDATA. For <![CDATA[a&b]]> at 0, end is 15 and the
        // text is the 3 bytes from 9.
        token.text = QString::fromUtf8(data + at_ + 9, int(end - 3 - at_ - 9));
        token.end = at_ = end;
        return true;
    }
    const char* closing = startsWith("<!--") ? "-->" : startsWith("<?") ? "?>" : nullptr;
    if (closing) {
        const qint64 end = until(closing, at_ + 2);
        if (end < 0) return fail(QStringLiteral("注释或处理指令没有结束"));
        token.type = XmlToken::Other;
        token.end = at_ = end;
        return true;
    }
    // Has to come after the tests for CDATA and comments, which begin with the same two
    // characters.
    if (startsWith("<!")) return fail(QStringLiteral("含有文档类型声明"));
    return startsWith("</") ? endTag(token) : startTag(token);
}

bool MainPartReader::endTag(XmlToken& token) {
    const int close = part_.indexOf('>', int(at_));
    if (close < 0) return fail(QStringLiteral("结束标签没有结束"));
    const QByteArray qualified = part_.mid(int(at_) + 2, close - int(at_) - 2).trimmed();
    // The names are compared with their prefixes, as XML asks: a tag opened as w:p cannot be
    // closed by p.
    if (open_.empty() || open_.back() != qualified)
        return fail(QStringLiteral("结束标签 %1 与开始标签不配").arg(QString::fromUtf8(qualified)));
    token.type = XmlToken::End;
    token.prefix = prefixOf(qualified);
    token.name = localOf(qualified);
    // Resolved before the element's own bindings are dropped below, since its prefix may have been
    // declared on its own start tag. Those bindings carry the present depth_, so it is lowered
    // only after they are gone.
    token.word = isWordPrefix(token.prefix);
    open_.pop_back();
    while (!bindings_.empty() && bindings_.back().depth == depth_) bindings_.pop_back();
    --depth_;
    token.end = at_ = close + 1;
    return true;
}

bool MainPartReader::startTag(XmlToken& token) {
    const char* data = part_.constData();
    const qint64 size = part_.size();
    qint64 at = at_ + 1;
    const qint64 nameBegin = at;
    while (at < size && !endsName(data[at])) ++at;
    const QByteArray qualified(data + nameBegin, int(at - nameBegin));
    if (qualified.isEmpty()) return fail(QStringLiteral("标签没有名字"));
    struct Raw {
        QByteArray name;
        QString value;
    };
    // Attributes are collected first and resolved later, because a namespace declaration counts
    // for the whole tag, even for the element's name and for attributes written before it.
    std::vector<Raw> raws;
    for (;;) {
        while (at < size && isSpace(data[at])) ++at;
        if (at >= size) return fail(QStringLiteral("标签没有结束"));
        if (data[at] == '>') {
            ++at;
            break;
        }
        if (data[at] == '/') {
            if (at + 1 >= size || data[at + 1] != '>') return fail(QStringLiteral("标签有误"));
            token.empty = true;
            at += 2;
            break;
        }
        const qint64 attributeBegin = at;
        while (at < size && !endsName(data[at])) ++at;
        Raw raw;
        raw.name = QByteArray(data + attributeBegin, int(at - attributeBegin));
        while (at < size && isSpace(data[at])) ++at;
        if (raw.name.isEmpty() || at >= size || data[at] != '=')
            return fail(QStringLiteral("属性有误"));
        ++at;
        while (at < size && isSpace(data[at])) ++at;
        if (at >= size || (data[at] != '"' && data[at] != '\''))
            return fail(QStringLiteral("属性有误"));
        const char quote = data[at];
        // Only the same quote ends the value, so a '>', a '/' or the other quote inside it does
        // not end the tag or the value.
        const int valueEnd = part_.indexOf(quote, int(at + 1));
        if (valueEnd < 0) return fail(QStringLiteral("属性值没有结束"));
        std::optional<QString> value = decoded(data + at + 1, data + valueEnd);
        if (!value) return fail(QStringLiteral("字符引用有误"));
        raw.value = std::move(*value);
        raws.push_back(std::move(raw));
        at = valueEnd + 1;
    }
    // Raised before the bindings are added, so they carry this element's depth and go out of scope
    // with it.
    ++depth_;
    for (const Raw& raw : raws) {
        // Declarations of other namespaces are recorded too: they must hide an outer binding of
        // the same prefix to Word's.
        if (raw.name == "xmlns")
            bindings_.push_back({depth_, QByteArray(), isWordNamespace(raw.value.toUtf8())});
        else if (raw.name.startsWith("xmlns:"))
            bindings_.push_back({depth_, raw.name.mid(6), isWordNamespace(raw.value.toUtf8())});
    }
    token.type = XmlToken::Start;
    token.prefix = prefixOf(qualified);
    token.name = localOf(qualified);
    token.word = isWordPrefix(token.prefix);
    for (Raw& raw : raws) {
        if (raw.name == "xmlns" || raw.name.startsWith("xmlns:")) continue;
        const QByteArray prefix = prefixOf(raw.name);
        // An attribute without a prefix is in no namespace.
        token.attributes.push_back(
            {!prefix.isEmpty() && isWordPrefix(prefix), localOf(raw.name), std::move(raw.value)});
    }
    // No end tag will follow an empty element, so its bindings and its depth are undone here and
    // its name is not put on open_.
    if (token.empty) {
        while (!bindings_.empty() && bindings_.back().depth == depth_) bindings_.pop_back();
        --depth_;
    } else {
        open_.push_back(qualified);
    }
    token.end = at_ = at;
    return true;
}

// On true, paragraph holds one whole paragraph, from its start tag to its end tag, each token
// linked to its parent. A paragraph nested in it, as in a text box, stays among its tokens and is
// not returned separately. On false, the part has ended or failed.
bool MainPartReader::nextParagraph(ParagraphTokens& paragraph) {
    paragraph.tokens.clear();
    XmlToken token;
    while (nextToken(token)) {
        // The end tag of the body clears the flag, and an empty body never sets it, having no end
        // tag to clear it.
        if (token.word && token.name == "body")
            inBody_ = token.type == XmlToken::Start && !token.empty;
        if (!inBody_ || !token.isStart("p")) continue;
        // Indices, within this paragraph, of the elements still open; the member open_ holds names
        // for the whole part.
        std::vector<int> open;
        const auto add = [&](XmlToken&& next) {
            const int index = int(paragraph.tokens.size());
            next.parent = open.empty() ? -1 : open.back();
            if (next.type == XmlToken::Start) {
                if (next.empty)
                    next.match = index;
                else
                    open.push_back(index);
            } else if (next.type == XmlToken::End && !open.empty()) {
                next.match = open.back();
                // An end tag gets the parent of its start tag, not the start tag itself. With p at
                // 0, r at 1, t at 2 and text at 3, the end of t at 4 has match 2 and parent 1.
                next.parent = paragraph.tokens[size_t(open.back())].parent;
                paragraph.tokens[size_t(open.back())].match = index;
                open.pop_back();
            }
            paragraph.tokens.push_back(std::move(next));
        };
        add(std::move(token));
        // An empty paragraph leaves nothing open, so it is returned as a single token.
        while (!open.empty()) {
            if (!nextToken(token))
                return fail(error_.isEmpty() ? QStringLiteral("段落没有结束") : error_);
            add(std::move(token));
        }
        return true;
    }
    // The part ran out between paragraphs with elements still open, which nextToken alone does not
    // report.
    if (!open_.empty() && error_.isEmpty()) return fail(QStringLiteral("元素没有结束"));
    return false;
}

Result<bool> checkMainPart(const QByteArray& part, const QString& name) {
    // Word writes its parts in UTF-8, as XML's default is; the positions are counted in it.
    QTextCodec::ConverterState state;
    // The state carries a character cut by a chunk's edge over to the next chunk. Working in
    // pieces of 1 MiB keeps the converted text, which is thrown away, from taking memory for the
    // whole part.
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    constexpr int kChunk = 1 << 20;
    for (int at = 0; at < part.size(); at += kChunk)
        utf8->toUnicode(part.constData() + at, std::min(kChunk, part.size() - at), &state);
    // Characters remaining after the last chunk mean that the part ends in the middle of one.
    if (state.invalidChars != 0 || state.remainingChars != 0)
        return Result<bool>::failure(QStringLiteral("%1 不是 UTF-8 文本").arg(name));
    QBuffer buffer;
    buffer.setData(part);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType type = reader.readNext();
        // A document type can declare entities that expand a few bytes into gigabytes, or
        // name files to read; a Word document has none.
        if (type == QXmlStreamReader::DTD || type == QXmlStreamReader::EntityReference)
            return Result<bool>::failure(
                QStringLiteral("%1 含有文档类型声明（DTD）或实体，Word 文档不会有，已拒绝")
                    .arg(name));
        // A part that declares no encoding passes. One that declares another is refused even if
        // its bytes are valid UTF-8, since MainPartReader decodes UTF-8 whatever the declaration
        // says.
        if (type == QXmlStreamReader::StartDocument && !reader.documentEncoding().isEmpty() &&
            reader.documentEncoding().compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
            return Result<bool>::failure(QStringLiteral("%1 不是 UTF-8 文本").arg(name));
    }
    // atEnd() is also true after an error, so the loop's end alone does not mean that the XML is
    // well-formed.
    if (reader.hasError())
        return Result<bool>::failure(QStringLiteral("%1 不是完好的 XML（第 %2 行：%3）")
                                         .arg(name)
                                         .arg(reader.lineNumber())
                                         .arg(reader.errorString()));
    return Result<bool>::success(true);
}

}  // namespace quenvaro
