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
    "application/json; charset=x-quenvaro-bogus",
    "application/json;charset=\"GBK\"",
    "text/plain; Charset=Big5",
    "application/json; charset=ISO-8859-1",
};
// The first three are all read as UTF-8.
constexpr size_t kUtf8ContentTypes = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quenvaro::fuzz::require;
    if (size == 0) return 0;
    const QByteArray contentType(kContentTypes[data[0] % std::size(kContentTypes)]);
    const QByteArray body(reinterpret_cast<const char*>(data + 1), int(size - 1));

    const quenvaro::Result<QString> text = quenvaro::decodeBody(body, contentType);
    if (!text) {
        require(!text.error().isEmpty(), "a body that is not text has a reason");
        return 0;
    }
    // The decoder drops a leading byte-order mark, as a JSON reader would.
    const QByteArray utf8Body = body.startsWith("\xEF\xBB\xBF") ? body.mid(3) : body;
    if (data[0] % std::size(kContentTypes) < kUtf8ContentTypes)
        require(text->toUtf8() == utf8Body, "a UTF-8 body decodes to exactly its own text");

    const quenvaro::Result<QString> answer = quenvaro::readTranslationAnswer(*text);
    if (!answer) require(!answer.error().isEmpty(), "a failed answer has a reason");
    return 0;
}
