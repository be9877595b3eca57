/*
 * Parses JSON without exceptions and turns values back into text, bounding the nesting by a scan
 * of the raw text before the parser runs.
 */
#include "platform/json.h"

namespace quenvaro {
namespace {

bool nestsTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside strings do not count: {"a":"[["} reaches depth 1. The escape flag keeps
        // \" from ending the string.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::optional<nlohmann::json> readJson(std::string_view text) {
    if (nestsTooDeep(text)) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string displayText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Without the replace handler, dump() would throw on a string that is not valid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quenvaro
