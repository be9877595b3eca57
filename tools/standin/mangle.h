// What machine translation does to the things a thesis needs back exactly, done on purpose to a
// seeded share of lines: the stand-in's mangling mode, and the tests' in-process engine.
#pragma once

#include <string>

namespace standin {

// One line's text (without its hop tag), in UTF-8: with `percent` of lines chosen by the seed,
// the target language and the line itself, one of: digits turned into full-width digits or
// Chinese numerals; [ ] turned into 【 】 or dropped; Latin words lower-cased or "translated"
// (spelt backwards in lower case); the first placeholder ("[#3]" or "ZQX3") dropped, doubled or
// split by a space. The same line to the same language always comes back the same.
std::string mangledLine(const std::string& line, const std::string& to, unsigned seed, int percent);

}  // namespace standin
