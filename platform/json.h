#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace quenvaro {

// Deeper documents are refused: no answer we read nests more than a few levels, and
// printing a value of unbounded depth would recurse without limit.
constexpr int kMaxJsonDepth = 256;

// Parses UTF-8 JSON text; a member given twice counts with its last occurrence.
// Invalid text, invalid UTF-8 or nesting deeper than kMaxJsonDepth gives nothing.
std::optional<nlohmann::json> readJson(std::string_view text);

// The value as the log shows it: a string as its text, anything else as its JSON text.
std::string displayText(const nlohmann::json& value);

}  // namespace quenvaro
