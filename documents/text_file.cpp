#include "documents/text_file.h"

#include <QTextCodec>
#include <optional>

namespace quenvaro {
namespace {

using Decoded = Result<InputText>;

// The text of the bytes in the codec, when every byte belongs to a character of it. Codecs do
// not all count what they could not read (those built on ICU put U+FFFD in place and drop an
// incomplete last character silently), so the text must also give back the very same bytes.
std::optional<QString> decodeExactly(const QByteArray& bytes, QTextCodec* codec) {
    // A byte-order mark stays in the text, so that it is encoded again and then taken off.
    QTextCodec::ConverterState decoding(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &decoding);
    if (decoding.invalidChars != 0 || decoding.remainingChars != 0) return std::nullopt;
    QTextCodec::ConverterState encoding(QTextCodec::IgnoreHeader);
    if (codec->fromUnicode(text.constData(), text.size(), &encoding) != bytes) return std::nullopt;
    return text;
}

// Each line's own end is kept aside; the service sees line feeds only.
InputText withLineFeeds(QString text, const QString& encoding) {
    InputText input;
    input.encoding = encoding;
    if (text.startsWith(QChar(0xFEFF))) {
        input.byteOrderMark = true;
        text.remove(0, 1);
    }
    // The line ends after the last line that holds anything are put back as they were.
    int end = text.size();
    while (end > 0 && (text[end - 1] == QLatin1Char('\n') ||
                       (text[end - 1] == QLatin1Char('\r') && end < text.size() &&
                        text[end] == QLatin1Char('\n'))))
        --end;
    input.finalLineEnds = text.mid(end);
    text.truncate(end);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const bool crlf = lines[i].endsWith(QLatin1Char('\r'));
        if (crlf) lines[i].chop(1);
        input.lineEnds << (crlf ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    }
    input.text = lines.join(QLatin1Char('\n'));
    return input;
}

}  // namespace

Decoded decodeInput(const QByteArray& bytes, const QByteArray& encoding) {
    std::optional<QString> text;
    QString name;
    if (!encoding.isEmpty()) {
        QTextCodec* codec = QTextCodec::codecForName(encoding);
        if (!codec) return Decoded::failure(QStringLiteral("不认识编码 %1").arg(encoding.data()));
        name = QString::fromLatin1(codec->name());
        text = decodeExactly(bytes, codec);
        if (!text) return Decoded::failure(QStringLiteral("不是有效的 %1 文本").arg(name));
    } else {
        for (const char* candidate : {"UTF-8", "GB18030"}) {
            text = decodeExactly(bytes, QTextCodec::codecForName(candidate));
            name = QString::fromLatin1(candidate);
            if (text) break;
        }
        if (!text)
            return Decoded::failure(QStringLiteral(
                "既不是有效的 UTF-8 文本，也不是有效的 GB18030 文本（可用 --encoding 指定编码）"));
    }
    // Valid in an encoding and still no text: UTF-16 read as UTF-8, or a binary file.
    if (text->contains(QChar(0)))
        return Decoded::failure(
            QStringLiteral("按 %1 读取时含有 NUL 字符，不是文本文件").arg(name));
    return Decoded::success(withLineFeeds(*text, name));
}

QByteArray encodeOutput(const QString& rewritten, const InputText& input) {
    const QStringList lines = rewritten.split(QLatin1Char('\n'));
    const int crlfLines = int(input.lineEnds.count(QStringLiteral("\r\n")));
    const QString usual =
        crlfLines * 2 > input.lineEnds.size() ? QStringLiteral("\r\n") : QStringLiteral("\n");
    const bool lineByLine = lines.size() == input.lineEnds.size() + 1;
    QString text;
    for (int i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size()) text += lineByLine ? input.lineEnds[i] : usual;
    }
    text += input.finalLineEnds;
    QByteArray bytes = text.toUtf8();
    if (input.byteOrderMark) bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

}  // namespace quenvaro
