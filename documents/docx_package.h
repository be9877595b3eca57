#pragma once

#include <QByteArray>
#include <QString>

#include "platform/result.h"

class QuaZip;

namespace quenvaro {

// The limits on what one part of a package may inflate to: beyond them it is taken for a zip
// bomb rather than a document.
constexpr qint64 kMaxDocxPartBytes = 64 * 1024 * 1024;
constexpr qint64 kMaxDocxInflation = 100;

// The part that holds the document's body, as the package's relationships name it.
struct MainPart {
    QString name;  // its name in the zip, word/document.xml as Word writes it
    QByteArray xml;
};

// The main part of a package given as its bytes. A failure says why it is no document that can
// be read: not a zip, an old .doc (whatever its name), encrypted, without a main part, or a part
// whose sizes are past the limits.
Result<MainPart> readMainPart(const QByteArray& package);

// A part inflated, with the limit on its size kept while it inflates: the sizes that the
// archive declares are the archive's word only.
Result<QByteArray> inflatePart(QuaZip& zip, const QString& name, qint64 limit);

// The package with one part's content replaced; every other part is copied as it is stored,
// compressed bytes and checksum alike, a piece at a time.
Result<QByteArray> withPartReplaced(const QByteArray& package, const QString& name,
                                    const QByteArray& content);

// The reason a .doc cannot be read, with the way to convert it.
QString oldWordFormatReason();

}  // namespace quenvaro
