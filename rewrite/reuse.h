#pragma once

#include <QString>

#include "platform/result.h"

namespace quenvaro {

// One piece's answer, and whether it came from the answer store rather than the service.
struct PieceAnswer {
    QString text;
    bool reused = false;
};

// A piece goes store → pace → network, in that order and only here: a kept answer for the
// service's address, the codes and the exact text comes back without asking the pace for a slot
// or sending anything; otherwise the piece is translated, and only an answer that the service
// gave is kept and counted as sent.
Result<PieceAnswer> translatePiece(const QString& piece, const QString& from_lang,
                                   const QString& to_lang);

}  // namespace quenvaro
