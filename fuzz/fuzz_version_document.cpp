// The version document's body, whatever the update server sends: a document with both members
// or a failure that says why, and both members printable as log text.
#include <QByteArray>
#include <QTextCodec>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_check.h"
#include "platform/json.h"
#include "update/check.h"

namespace {

bool isValidUtf8(const std::string& text) {
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(text.data(), int(text.size()), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quenvaro::fuzz::require;
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));

    const quenvaro::Result<quenvaro::VersionDocument> document =
        quenvaro::readVersionDocument(body);
    if (!document) {
        require(!document.error().isEmpty(), "a refused document has a reason");
        return 0;
    }
    require(!body.startsWith("\xEF\xBB\xBF"), "a document with a byte-order mark is refused");

    // Read again, straight with the JSON library, to see that both members were really there
    // and that the last occurrence of each is the one taken.
    const nlohmann::json reread = nlohmann::json::parse(data, data + size, nullptr, false);
    require(reread.is_object(), "an accepted document is a JSON object");
    require(reread.contains("version_code") && reread.contains("newUrl"),
            "an accepted document holds both members");
    require(reread.at("version_code") == document->version_code,
            "version_code is the document's own");
    require(reread.at("newUrl") == document->newUrl, "newUrl is the document's own");

    require(isValidUtf8(quenvaro::displayText(document->version_code)),
            "version_code prints as UTF-8");
    require(isValidUtf8(quenvaro::displayText(document->newUrl)), "newUrl prints as UTF-8");
    return 0;
}
