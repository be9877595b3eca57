#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace quenvaro {

// The download address: "#" until a version document has been read, then its newUrl.
extern QString newUrl;

struct VersionDocument {
    nlohmann::json version_code;
    nlohmann::json newUrl;
};

// Reads the body of a status-200 answer: UTF-8 without a byte-order mark, one JSON object
// holding both members; a member given twice counts with its last occurrence.
Result<VersionDocument> readVersionDocument(const QByteArray& body);

// Where the check tells its outcome, one line at a time: the window's log, or the batch
// companion's standard error.
using LineSink = std::function<void(const QString&)>;

// Fetches the version document and tells the outcome; true when this is the current version.
// When no version document came (no answer, a status other than 200, an unreadable answer),
// noDocument, if given, gets one sentence saying why, for a message box.
bool update(const LineSink& post, QString* noDocument = nullptr);

// Runs the check. When it finds another version, hands its download address to the browser,
// and when no browser could take it, gives the address to tellNoBrowser; when it gets no
// version document, tells why through tellNoDocument and opens nothing. True when start-up may
// go on.
bool passStartupGate(const LineSink& post, const LineSink& tellNoDocument,
                     const LineSink& tellNoBrowser);

}  // namespace quenvaro
