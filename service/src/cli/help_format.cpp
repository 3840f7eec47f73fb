/*
 * Turns a HelpView into the text of a help screen or a usage line. render_help writes the about
 * text and the usage line, sorts the view's options into arguments and options, and passes each
 * group to render_section as form and help pairs. The functions keep no state and return new
 * strings, so the same view gives the same text each time.
 */
#include "cli/help_format.h"

#include <algorithm>
#include <vector>

namespace tavrin::cli {
namespace {

// Ten blanks: in the long form, help stands eight columns deeper than the entry's form, which is
// indented by two.
constexpr std::string_view kLongIndent = "          ";

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. "é" is C3
// A9: C3 counts and A9 doesn't, giving 1. Plain size() would give 2 and break the column
// alignment.
std::size_t width_of(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// "<FILE>", "[PATH]" or "[ARGS]...".
std::string positional_form(const HelpOptionView& opt) {
  std::string form = opt.required ? "<" + opt.type_name + ">" : "[" + opt.type_name + "]";
  if (opt.list) form += "...";
  return form;
}

// "-o, --output <FILE>" or "    --text-only".
std::string option_form(const HelpOptionView& opt) {
  std::string form;
  if (!opt.short_name.empty()) {
    form = "-" + opt.short_name;
    if (!opt.long_name.empty()) form += ", ";
  } else {
    // As wide as "-o, ", so long names line up whether or not a short one precedes them.
    form = "    ";
  }
  if (!opt.long_name.empty()) form += "--" + opt.long_name;
  if (opt.takes_value) form += " <" + opt.type_name + ">";
  return form;
}

// An empty default gives no note. A value containing a blank is quoted to show where it ends:
// small gives [default: small], while two words give [default: "two words"].
std::string default_note(const HelpOptionView& opt) {
  std::string value = opt.default_value;
  if (value.empty()) return {};
  if (value.find(' ') != std::string::npos) value = "\"" + value + "\"";
  return "[default: " + value + "]";
}

struct Entry {
  std::string form;
  std::string help;
};

// Indents non-empty lines and leaves empty ones bare, so no trailing blanks appear: "a\n\nb"
// becomes an indented a, an empty line and an indented b. Empty text would still yield one
// newline, which is why render_section checks for it first.
std::string indent_lines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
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
  // An empty result tells render_help to drop the section, title included.
  if (entries.empty()) return {};
  std::string out = std::string(title) + ":\n";
  std::size_t width = 0;
  // The width comes from this section's entries alone, so help columns may differ between
  // sections.
  for (const auto& e : entries) width = std::max(width, width_of(e.form));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (long_form) {
      out += "  " + e.form + "\n";
      if (!e.help.empty()) out += indent_lines(e.help);
      if (i + 1 < entries.size() && !e.help.empty()) out += '\n';
    } else {
      // With forms of 5 and 10 characters, the shorter gets 5 blanks and both helps start after 14
      // columns. An entry without help isn't padded, to avoid trailing blanks.
      out += "  " + (e.help.empty() ? e.form : pad_to(e.form, width) + "  " + e.help) + "\n";
    }
  }
  return out;
}

// The long form sets the note apart as its own paragraph, which indent_lines later indents with
// the rest.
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

// Collects the parts separately because their order in the line is fixed, whatever the order in
// the view: [OPTIONS], required options, positionals, then the subcommand. Required options are
// spelled out and don't count towards [OPTIONS].
std::string render_usage(const HelpView& view, std::string_view command_path) {
  std::string usage = "Usage: " + std::string(command_path);
  bool optional_options = false;
  std::string required_options;
  std::string positionals;
  for (const auto& opt : view.options) {
    if (opt.positional) {
      positionals += " " + positional_form(opt);
    } else if (opt.required) {
      required_options += " --" + opt.long_name + " <" + opt.type_name + ">";
    } else {
      optional_options = true;
    }
  }
  if (optional_options) usage += " [OPTIONS]";
  usage += required_options + positionals;
  if (view.has_subcommands) usage += view.requires_subcommand ? " <COMMAND>" : " [COMMAND]";
  return usage;
}

std::string render_help(const HelpView& view, std::string_view command_path, bool long_form) {
  std::string out;
  if (!view.about.empty()) out += view.about + "\n\n";
  out += render_usage(view, command_path) + "\n";

  std::vector<Entry> commands;
  for (const auto& [name, about] : view.commands) commands.push_back({name, about});
  std::vector<Entry> arguments;
  std::vector<Entry> options;
  for (const auto& opt : view.options) {
    std::string help = join_help(opt.help, default_note(opt), long_form);
    if (opt.positional) {
      arguments.push_back({positional_form(opt), help});
    } else {
      options.push_back({option_form(opt), help});
    }
  }
  std::string help_text = "Print help";
  if (view.has_long_texts)
    help_text += long_form ? " (see a summary with '-h')" : " (see more with '--help')";
  // Added here because the view omits the built-in flags; the Options section is therefore never
  // empty.
  options.push_back({"-h, --help", help_text});
  if (view.has_version) options.push_back({"-V, --version", "Print version"});

  // Commands keep the one-line layout even on a long help screen; the other two sections follow
  // long_form.
  for (auto section :
       {render_section("Commands", commands, false), render_section("Arguments", arguments, long_form),
        render_section("Options", options, long_form)}) {
    if (!section.empty()) out += "\n" + section;
  }
  return out;
}

}  // namespace tavrin::cli
