// A slug for folder and key names made of ASCII only.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::decisions {

// ASCII letters lower-cased, digits and "_" kept, every other character (a letter outside ASCII
// too, one "-" per UTF-8 byte before the runs are reduced) becomes "-"; runs of "-" become one
// and "-" is removed at both ends. "Checking Account" gives "checking-account"; a text of other
// characters only gives "".
std::string slugify_ascii(std::string_view text);

}  // namespace tavrin::decisions
