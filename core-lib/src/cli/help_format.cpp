/*
 * Builds usage and help screens from a CLI11 parser. render_help collects commands, arguments and
 * options as pairs of form and help text, and render_section lays out each list. The usage line
 * comes from render_usage, which also works alone. Long texts from LongHelp replace the parser's
 * own only in the long form, and the parser itself is only read.
 */
#include "cli/help_format.h"

#include <CLI/App.hpp>

#include <algorithm>
#include <vector>

namespace tavrin::cli {
namespace {

constexpr std::string_view kLongIndent = "          ";

// UTF-8 continuation bytes have the form 10xxxxxx, so skipping them counts one per code point: "é"
// is two bytes but adds 1.
std::size_t width_of(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// These flags are kept out of the collected options because render_help writes its own lines for
// them. An app with no other options therefore shows no [OPTIONS] in its usage.
bool is_builtin(const CLI::App& app, const CLI::Option* opt) {
  return opt == app.get_help_ptr() || opt == app.get_help_all_ptr() || opt == app.get_version_ptr();
}

bool is_list(const CLI::Option* opt) { return opt->get_items_expected_max() > 1; }

// "<FILE>", "[PATH]" or "[ARGS]...".
std::string positional_form(const CLI::Option* opt) {
  std::string name = opt->get_type_name();
  std::string form = opt->get_required() ? "<" + name + ">" : "[" + name + "]";
  if (is_list(opt)) form += "...";
  return form;
}

// "-o, --output <FILE>" or "    --text-only".
std::string option_form(const CLI::Option* opt) {
  std::string form;
  const auto& shorts = opt->get_snames();
  const auto& longs = opt->get_lnames();
  if (!shorts.empty()) {
    form = "-" + shorts.front();
    if (!longs.empty()) form += ", ";
  } else {
    // Four blanks fill the room of "-o, ", so long names start in the same column with or without
    // a short one.
    form = "    ";
  }
  if (!longs.empty()) form += "--" + longs.front();
  // A maximum of 0 means the option takes no value, so no placeholder follows.
  if (opt->get_expected_max() > 0) form += " <" + opt->get_type_name() + ">";
  return form;
}

std::string default_note(const CLI::Option* opt) {
  std::string value = opt->get_default_str();
  if (value.empty()) return {};
  // Quotes mark where a default with blanks begins and ends: my file becomes [default: "my file"].
  if (value.find(' ') != std::string::npos) value = "\"" + value + "\"";
  return "[default: " + value + "]";
}

bool has_long_texts(const CLI::App& app, const LongHelp& long_help) {
  if (long_help.about.contains(&app)) return true;
  for (const CLI::Option* opt : app.get_options())
    if (long_help.option.contains(opt)) return true;
  return false;
}

struct Entry {
  std::string form;
  std::string help;
};

std::string indent_lines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // `start` may equal the size, so a text ending in a newline still yields a last empty line, and
  // "a\n" gives two output lines.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Empty lines get no indent, so paragraph gaps carry no trailing blanks.
    if (!line.empty()) {
      out += kLongIndent;
      out += line;
    }
    out += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Short form: one aligned line per entry. Long form: the form, then its help indented below,
// with an empty line between entries so paragraphs stay readable.
std::string render_section(std::string_view title, const std::vector<Entry>& entries, bool long_form) {
  if (entries.empty()) return {};
  std::string out = std::string(title) + ":\n";
  std::size_t width = 0;
  // The widest form sets the help column for the whole section; only the short layout uses it.
  for (const auto& e : entries) width = std::max(width, width_of(e.form));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (long_form) {
      out += "  " + e.form + "\n";
      if (!e.help.empty()) out += indent_lines(e.help);
      if (i + 1 < entries.size() && !e.help.empty()) out += '\n';
    } else {
      // With a width of 12, a form of 10 characters gets 2 blanks of padding and then the 2 of the
      // gap. A form without help is not padded, so its line has no trailing blanks.
      out += "  " + (e.help.empty() ? e.form : pad_to(e.form, width) + "  " + e.help) + "\n";
    }
  }
  return out;
}

// The separator appears only when both parts exist. In the long form the note becomes a paragraph
// of its own.
std::string join_help(std::string text, const std::string& note, bool long_form) {
  if (note.empty()) return text;
  if (text.empty()) return note;
  return text + (long_form ? "\n\n" : " ") + note;
}

}  // namespace

std::string pad_to(std::string_view text, std::size_t width) {
  std::string out(text);
  for (std::size_t n = width_of(text); n < width; ++n) out += ' ';
  return out;
}

std::string render_usage(const CLI::App& app, std::string_view command_path) {
  std::string usage = "Usage: " + std::string(command_path);
  bool optional_options = false;
  std::string required_options;
  std::string positionals;
  for (const CLI::Option* opt : app.get_options()) {
    if (is_builtin(app, opt)) continue;
    if (opt->get_positional()) {
      positionals += " " + positional_form(opt);
    } else if (opt->get_required()) {
      // A required option is spelled out by its long name, which it must therefore have.
      required_options += " --" + opt->get_lnames().front() + " <" + opt->get_type_name() + ">";
    } else {
      optional_options = true;
    }
  }
  if (optional_options) usage += " [OPTIONS]";
  // Required options come before positionals whatever the order of declaration, because the two
  // are collected separately.
  usage += required_options + positionals;
  // The empty filter asks for every declared subcommand; the call without an argument would give
  // just the ones already parsed. Angle brackets mean that at least one is required.
  if (!app.get_subcommands({}).empty()) usage += app.get_require_subcommand_min() > 0 ? " <COMMAND>" : " [COMMAND]";
  return usage;
}

std::string render_help(const CLI::App& app, std::string_view command_path, bool long_form,
                        const LongHelp& long_help) {
  std::string out;
  std::string about = app.get_description();
  if (long_form) {
    if (auto it = long_help.about.find(&app); it != long_help.about.end()) about = it->second;
  }
  if (!about.empty()) out += about + "\n\n";
  out += render_usage(app, command_path) + "\n";

  std::vector<Entry> commands;
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_group().empty()) continue;  // hidden
    commands.push_back({sub->get_name(), sub->get_description()});
  }
  std::vector<Entry> arguments;
  std::vector<Entry> options;
  for (const CLI::Option* opt : app.get_options()) {
    if (is_builtin(app, opt)) continue;
    std::string help = opt->get_description();
    if (long_form) {
      if (auto it = long_help.option.find(opt); it != long_help.option.end()) help = it->second;
    }
    help = join_help(help, default_note(opt), long_form);
    if (opt->get_positional()) {
      arguments.push_back({positional_form(opt), help});
    } else {
      options.push_back({option_form(opt), help});
    }
  }
  // The pointer to the other help form is shown only if the app or one of its own options has a
  // long text; subcommands are not searched.
  bool more = has_long_texts(app, long_help);
  std::string help_text = "Print help";
  if (more) help_text += long_form ? " (see a summary with '-h')" : " (see more with '--help')";
  options.push_back({"-h, --help", help_text});
  if (app.get_version_ptr() != nullptr) options.push_back({"-V, --version", "Print version"});

  // Commands keep the aligned one-line layout even on the long screen. A section without entries
  // comes back empty and is skipped, title included.
  for (auto section : {render_section("Commands", commands, false), render_section("Arguments", arguments, long_form),
                       render_section("Options", options, long_form)}) {
    if (!section.empty()) out += "\n" + section;
  }
  return out;
}

}  // namespace tavrin::cli
