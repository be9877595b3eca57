// A translation answer as it arrives: body bytes under a declared charset, decoded and read.
// Whatever the bytes, each step gives a text or a failure that says why.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "fuzz_check.h"
#include "platform/http.h"
#include "rewrite/client.h"

namespace {

// The first input byte picks one: no charset, the ones the service or a proxy may declare
// (spelled the ways servers spell them), and one that Qt does not know.
const char* const kContentTypes[] = {
    "application/json",
    "application/json; charset=utf-8",
    "application/json;charset=\"GBK\"",
    "text/plain; Charset=Big5",
    "application/json; charset=ISO-8859-1",
    "application/json; charset=x-quenvaro-bogus",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quenvaro::fuzz::require;
    if (size == 0) return 0;
    const QByteArray contentType(kContentTypes[data[0] % std::size(kContentTypes)]);
    const QByteArray body(reinterpret_cast<const char*>(data + 1), int(size - 1));

    // Both ways of decoding: the lenient one, and the exact one the program reads answers with.
    const QString lenientText = quenvaro::decodeBody(body, contentType);
    const quenvaro::Result<QString> exactText = quenvaro::decodeBodyExactly(body, contentType);
    if (exactText) {
        require(*exactText == lenientText, "an exactly decoded body is the same text");
    } else {
        require(!exactText.error().isEmpty(), "a body that is not text has a reason");
    }

    const quenvaro::Result<QString> answer = quenvaro::readTranslationAnswer(lenientText);
    if (!answer) require(!answer.error().isEmpty(), "a failed answer has a reason");
    return 0;
}
