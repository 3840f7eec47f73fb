// The version text the process was started with ("0.2.2 (<commit> HEAD)"), kept by the entry
// for the commands that log it.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::cli {

void set_program_version(std::string_view version_text);
// "0.2.2": the text before the first blank; empty before set_program_version.
std::string program_package_version();
// The commit inside the parentheses; "000000000" when the text holds none.
std::string program_commit();
// The branch after the commit inside the parentheses ("HEAD"); "unknown" when the text holds none.
std::string program_branch();

}  // namespace tavrin::cli
