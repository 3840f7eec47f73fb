// Help and usage screens for the command-line parser, laid out in the familiar form:
// about, "Usage: ...", then Commands, Arguments and Options. `-h` shows the short texts,
// `--help` the long ones where a command has them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tavrin::cli {

// Texts that `--help` shows in place of the short ones. Keys point into the parser that the
// texts belong to, which must outlive any rendering.
struct LongHelp {
  std::map<const CLI::App*, std::string> about;
  std::map<const CLI::Option*, std::string> option;
};

// The help screen of `app`; `command_path` is how the usage line names it ("quobeld daemon").
std::string render_help(const CLI::App& app, std::string_view command_path, bool long_form,
                        const LongHelp& long_help);

// The usage line alone, "Usage: quobeld daemon [OPTIONS]".
std::string render_usage(const CLI::App& app, std::string_view command_path);

// `text` followed by blanks up to `width` characters (UTF-8 code points); longer text is kept whole.
std::string pad_to(std::string_view text, std::size_t width);

}  // namespace tavrin::cli
