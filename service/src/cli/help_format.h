// Help and usage screens for the command-line parser, laid out in the familiar form:
// about, "Usage: ...", then Commands, Arguments and Options. `-h` shows the short texts,
// `--help` the long ones where a command has them. The screens are drawn from a plain view
// of one command, so only the grammar itself needs the parser library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::cli {

// One option or positional argument of a command, as the help screen shows it.
struct HelpOptionView {
  bool positional = false;
  bool required = false;
  bool list = false;         // takes several values: "[ARGS]..."
  bool takes_value = false;  // "--output <FILE>" rather than "--text-only"
  std::string short_name;    // without "-", empty when none
  std::string long_name;     // without "--", empty when none
  std::string type_name;     // "FILE", "PATH"
  std::string help;          // the short or long text, whichever the screen shows
  std::string default_value;
};

// One command as the help screen shows it; the parser's built-in help and version flags are
// left out of `options`.
struct HelpView {
  std::string about;
  std::vector<HelpOptionView> options;
  std::vector<std::pair<std::string, std::string>> commands;  // visible sub-commands: name, about
  bool has_subcommands = false;                               // hidden ones count here
  bool requires_subcommand = false;
  bool has_version = false;
  bool has_long_texts = false;  // `--help` shows more than `-h`
};

// The help screen of a command; `command_path` is how the usage line names it ("quobeld daemon").
std::string render_help(const HelpView& view, std::string_view command_path, bool long_form);

// The usage line alone, "Usage: quobeld daemon [OPTIONS]".
std::string render_usage(const HelpView& view, std::string_view command_path);

// `text` followed by blanks up to `width` characters (UTF-8 code points); longer text is kept whole.
std::string pad_to(std::string_view text, std::size_t width);

}  // namespace tavrin::cli
