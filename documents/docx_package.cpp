/*
 * Finds the XML of a Word document's body inside a zip package held in memory, and builds a new
 * package in which one part has other content. Reading goes from cheap tests to dear ones: the
 * leading bytes, the zip's directory, the root relationships, then the main part, so an unfit file
 * is turned down before more of it is inflated. The name that reading returns is spelled as in the
 * zip, and replacing compares names exactly, so that name is the one to pass back. Failures travel
 * as a Result with a message in Chinese.
 */
#include "documents/docx_package.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>

namespace quenvaro {
namespace {

const QString kUsualMainPart = QStringLiteral("word/document.xml");
const QString kRootRelationships = QStringLiteral("_rels/.rels");

bool isCompoundFile(const QByteArray& bytes) {
    return bytes.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

// A hundred times the compressed size, but never under 64 KiB nor over 64 MiB: 300 compressed
// bytes give 30,000, raised to 65,536, and 1 MiB gives 100 MiB, cut to 64 MiB.
qint64 limitFor(const QuaZipFileInfo64& info) {
    return std::min<qint64>(
        kMaxDocxPartBytes,
        std::max<qint64>(64 * 1024, qint64(info.compressedSize) * kMaxDocxInflation));
}

// The part that the package's relationships name as the office document, as a name in the
// zip; empty when they name none.
QString officeDocumentTarget(const QByteArray& relationships) {
    QXmlStreamReader reader(relationships);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType type = reader.readNext();
        // Leaving the loop here returns an empty name, so the caller goes on with the usual part
        // name.
        if (type == QXmlStreamReader::DTD || type == QXmlStreamReader::EntityReference) break;
        if (type != QXmlStreamReader::StartElement ||
            reader.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        const QStringRef kind = attributes.value(QLatin1String("Type"));
        // The relationship type has two spellings, one for the transitional form of the standard
        // and one for the strict form.
        if (kind != QLatin1String("http://schemas.openxmlformats.org/officeDocument/2006/"
                                  "relationships/officeDocument") &&
            kind != QLatin1String(
                        "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument"))
            continue;
        // An external target lies outside the package, so no zip entry could match it.
        if (attributes.value(QLatin1String("TargetMode")) == QLatin1String("External")) continue;
        // A target is a URI relative to the package's root.
        QString target = QUrl::fromPercentEncoding(
            attributes.value(QLatin1String("Target")).toString().toUtf8());
        // Zip entry names have no leading slash and no dot segments: "/word/./document.xml"
        // becomes "/word/document.xml" here and "word/document.xml" after the loop below.
        target = QDir::cleanPath(target);
        while (target.startsWith(QLatin1Char('/'))) target.remove(0, 1);
        return target;
    }
    return QString();
}

}  // namespace

QString oldWordFormatReason() {
    return QStringLiteral(
        "是旧的 Word 97-2003 文档（.doc），请先转换为 .docx，例如用 Word 另存为，或运行 "
        "soffice --headless --convert-to docx 文件名.doc");
}

Result<QByteArray> inflatePart(QuaZip& zip, const QString& name, qint64 limit) {
    using Bytes = Result<QByteArray>;
    if (!zip.setCurrentFile(name)) return Bytes::failure(QStringLiteral("无法读取 %1").arg(name));
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return Bytes::failure(QStringLiteral("无法读取 %1（zip 文件已损坏）").arg(name));
    QByteArray bytes;
    QuaZipFileInfo64 info;
    // The declared size only saves reallocations. It is capped by the limit, so a false one cannot
    // reserve more than the part may hold.
    if (zip.getCurrentFileInfo(&info))
        bytes.reserve(int(std::min<qint64>(qint64(info.uncompressedSize), limit)));
    char buffer[64 * 1024];
    qint64 read = 0;
    while ((read = file.read(buffer, sizeof buffer)) > 0) {
        // Tested before appending, so the bytes kept never pass the limit; a part of exactly that
        // size is accepted.
        if (bytes.size() + read > limit)
            return Bytes::failure(
                QStringLiteral("%1 解压时超出了 zip 中记下的大小，且超过 64 MB 或其压缩大小的 "
                               "100 倍，不像是文档，已拒绝")
                    .arg(name));
        bytes.append(buffer, int(read));
    }
    file.close();
    // The zip library compares the checksum when the entry is closed, so its error is looked at
    // after close().
    if (read < 0 || file.getZipError() != UNZ_OK)
        return Bytes::failure(QStringLiteral("无法读取 %1（zip 文件已损坏）").arg(name));
    return Bytes::success(bytes);
}

Result<MainPart> readMainPart(const QByteArray& package) {
    using Found = Result<MainPart>;
    // The name sought below is in UTF-16 with the low byte first, as compound files store names.
    // Its length is spelled out because the literal holds zero bytes: 16 letters and the 15 zeros
    // between them.
    if (isCompoundFile(package)) {
        // Word keeps a document with an opening password as an encrypted package inside such a
        // compound file.
        if (package.contains(QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e", 31)))
            return Found::failure(
                QStringLiteral("文档已加密（设有打开密码），请在 Word 中去掉密码后再试"));
        return Found::failure(oldWordFormatReason());
    }
    if (!package.startsWith("PK\x03\x04"))
        return Found::failure(QStringLiteral("不是 .docx 文档（不是 zip 文件）"));
    QBuffer buffer;
    buffer.setData(package);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return Found::failure(QStringLiteral("不是 .docx 文档（zip 文件已损坏）"));
    const QList<QuaZipFileInfo64> parts = zip.getFileInfoList64();
    if (zip.getZipError() != UNZ_OK)
        return Found::failure(QStringLiteral("不是 .docx 文档（zip 文件已损坏）"));
    // Points into parts, as main does further down, so the list has to stay alive and unchanged
    // while either is used.
    const QuaZipFileInfo64* relationships = nullptr;
    for (const QuaZipFileInfo64& part : parts) {
        // Bit 0 of an entry's flags marks it as encrypted; one such entry is enough to refuse the
        // package.
        if (part.flags & 1)
            return Found::failure(QStringLiteral("文档已加密，请在 Word 中去掉密码后再试"));
        // The same bounds as limitFor, put to the declared sizes of the parts before anything is
        // inflated. A part of 200,000 bytes stored in 1,500 is refused, as 100 times 1,500 is
        // 150,000; up to 64 KiB the ratio does not count.
        if (qint64(part.uncompressedSize) > kMaxDocxPartBytes ||
            (part.uncompressedSize > 64 * 1024 &&
             part.uncompressedSize > part.compressedSize * kMaxDocxInflation))
            return Found::failure(
                QStringLiteral("%1 解压后超过 64 MB 或其压缩大小的 100 倍，不像是文档，已拒绝")
                    .arg(part.name));
        if (part.name.compare(kRootRelationships, Qt::CaseInsensitive) == 0) relationships = &part;
    }
    // Part names are alike whatever their case.
    const auto partNamed = [&parts](const QString& name) -> const QuaZipFileInfo64* {
        for (const QuaZipFileInfo64& part : parts)
            if (part.name.compare(name, Qt::CaseInsensitive) == 0) return &part;
        return nullptr;
    };
    QString named;
    if (relationships) {
        const Result<QByteArray> xml =
            inflatePart(zip, relationships->name, limitFor(*relationships));
        if (!xml) return Found::failure(xml.error());
        named = officeDocumentTarget(*xml);
    }
    const QuaZipFileInfo64* main = partNamed(named.isEmpty() ? kUsualMainPart : named);
    // Relationships that name a part the zip lacks do not end the search: the usual name gets its
    // turn.
    if (!main && !named.isEmpty()) main = partNamed(kUsualMainPart);
    if (!main)
        return Found::failure(QStringLiteral("缺少 %1，不是 Word 文档")
                                  .arg(named.isEmpty() ? kUsualMainPart : named));
    // Uses the entry's own spelling, not the one in the relationships, which may differ in case;
    // withPartReplaced depends on that.
    const Result<QByteArray> xml = inflatePart(zip, main->name, limitFor(*main));
    if (!xml) return Found::failure(xml.error());
    return Found::success({main->name, *xml});
}

// The name must match an entry exactly, case included. When none matches, the result is a plain
// copy and still a success.
Result<QByteArray> withPartReplaced(const QByteArray& package, const QString& name,
                                    const QByteArray& content) {
    QBuffer original;
    original.setData(package);
    QuaZip in(&original);
    QBuffer target;
    QuaZip out(&target);
    const auto broken = [] {
        return Result<QByteArray>::failure(QStringLiteral("无法写出 .docx（zip 出错）"));
    };
    if (!in.open(QuaZip::mdUnzip)) return broken();
    out.setUtf8Enabled(true);
    if (!out.open(QuaZip::mdCreate)) return broken();
    out.setComment(in.getComment());
    char buffer[64 * 1024];
    for (bool more = in.goToFirstFile(); more; more = in.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!in.getCurrentFileInfo(&info)) return broken();
        QuaZipFile from(&in);
        QuaZipFile to(&out);
        if (info.name == name) {
            // Takes over the old entry's name and time; the content is compressed anew, and the
            // library works out its sizes and checksum.
            QuaZipNewInfo fresh(info);
            if (!to.open(QIODevice::WriteOnly, fresh) || to.write(content) != content.size())
                return broken();
        } else {
            int method = 0;
            int level = 0;
            // The last argument asks for raw reading: the compressed bytes come out as stored, and
            // method and level are filled in for the writer.
            if (!from.open(QIODevice::ReadOnly, &method, &level, true)) return broken();
            QuaZipNewInfo same(info);
            // In raw writing the library sees compressed bytes only, so the inflated size and the
            // checksum have to be handed to it from the old entry.
            same.uncompressedSize = ulong(info.uncompressedSize);
            if (!to.open(QIODevice::WriteOnly, same, nullptr, info.crc, method, level, true))
                return broken();
            qint64 read = 0;
            while ((read = from.read(buffer, sizeof buffer)) > 0)
                if (to.write(buffer, read) != read) return broken();
            from.close();
            if (read < 0) return broken();
        }
        to.close();
        if (to.getZipError() != ZIP_OK) return broken();
    }
    out.close();
    // Closing writes the zip's directory, so target holds a complete package only from here on.
    if (out.getZipError() != ZIP_OK) return broken();
    return Result<QByteArray>::success(target.data());
}

}  // namespace quenvaro
