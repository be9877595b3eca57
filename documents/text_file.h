#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/result.h"

namespace quenvaro {

// A text as it was read, ready for the service, and what it takes to give the result the same
// form: the service gets line feeds only, the output gets each line's own line end back.
struct InputText {
    QString text;      // line feeds only; no byte-order mark, no line ends at the end
    QString encoding;  // what it was read as, e.g. "UTF-8" or "GB18030"
    bool byteOrderMark = false;
    // The end that followed each line of `text` but the last, as the file had it: "\n" or
    // "\r\n". Files edited on two systems mix them.
    QStringList lineEnds;
    QString finalLineEnds;  // what followed the last line: line ends only, possibly none
};

// Reads the bytes in the named encoding, or, with none named, as UTF-8 when they are valid
// UTF-8 and else as GB18030 (which Chinese editors on Windows write). A failure names what the
// bytes are not.
Result<InputText> decodeInput(const QByteArray& bytes, const QByteArray& encoding);

// The rewritten text as UTF-8 with the input's line ends, byte-order mark and final line ends.
// When the result has as many lines as the input, each line gets the end its own line had;
// otherwise every line gets the end that most of the input's lines had.
QByteArray encodeOutput(const QString& rewritten, const InputText& input);

}  // namespace quenvaro
