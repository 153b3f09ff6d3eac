// The names the reader reads: element and attribute names.
//
// A name begins with an ASCII letter, '_', ':' or a byte from 0x80 up, and
// goes on with those, ASCII digits, '.' and '-'. Any other byte ends it.
// Element names are stored in ASCII lower case, attribute names as written.
#pragma once

#include <cstddef>
#include <string_view>

namespace scraper {

// The length of the name that the reader reads at the start of `text`: 0
// when no name begins there, text.size() when all of `text` is one name.
std::size_t readableNameLength(std::string_view text);

}  // namespace scraper
