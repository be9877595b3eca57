// Word documents of a chosen size for the memory row, shaped like a thesis: headings, paragraphs
// of several runs with a bold word now and then, tabs, tables with figures in their cells,
// hyperlinks and hidden runs. The text is random common Chinese characters, so that the package
// compresses about as much as a real one and stays within the inflation limit.
#pragma once

#include <QByteArray>

namespace quenvaro::bench {

// The main part, of at least `bytes` bytes.
QByteArray generatedMainPart(qint64 bytes, quint32 seed);
// A whole package around such a main part.
QByteArray generatedDocx(qint64 mainPartBytes, quint32 seed);

}  // namespace quenvaro::bench
