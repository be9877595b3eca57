#pragma once

#include <QByteArray>
#include <QString>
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

// Fetches the version document and posts the outcome; true when this is the current version.
bool update();

// Runs the check; when it fails, hands the download address to the browser. True when
// start-up may go on.
bool passStartupGate();

}  // namespace quenvaro
