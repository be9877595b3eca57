#pragma once

#include <QByteArray>
#include <QString>

#include "platform/result.h"

namespace quenvaro {

// A text as it was read, ready for the service, and what it takes to give the result the same
// form: the service gets line feeds only, the output gets the input's own line ends back.
struct InputText {
    QString text;       // line feeds only; no byte-order mark, no line ends at the end
    QString encoding;   // what it was read as, e.g. "UTF-8" or "GB18030"
    bool crlf = false;  // its lines ended in CR LF
    bool byteOrderMark = false;
    int finalLineEnds = 0;  // the line ends after its last line, put back after the result
};

// Reads the bytes in the named encoding, or, with none named, as UTF-8 when they are valid
// UTF-8 and else as GB18030 (which Chinese editors on Windows write). A failure names what the
// bytes are not.
Result<InputText> decodeInput(const QByteArray& bytes, const QByteArray& encoding);

// The rewritten text as UTF-8 with the input's line ends, byte-order mark and final line ends.
QByteArray encodeOutput(const QString& rewritten, const InputText& input);

}  // namespace quenvaro
