/*
 * Turns the program's words into a command record, or into the text and exit code for help,
 * version and grammar errors. A Grammar builds a CLI11 parser whose options write straight into
 * its member records; after a successful parse, the record of the chosen command is copied into
 * the outcome. Help is not rendered by CLI11: its exceptions are caught, and the parser's
 * description is gathered into a HelpView for the renderer in help_format. A Grammar serves one
 * parse, since the records keep what was written to them.
 */
#include "cli/grammar.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>

#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>

#include "cli/help_format.h"

namespace tavrin::cli {
namespace {

// Accepts a decimal integer in [min, max] and leaves it in plain decimal form, so the
// parser's own conversion (which would also read hex, octal and wrapped negatives) sees
// only what we allow.
CLI::Validator integer_in(std::int64_t min, std::uint64_t max) {
  // Attach this with transform(), because check() would throw away the rewritten text. An empty
  // return value means the text is accepted; anything else is the error message.
  return CLI::Validator(
      [min, max](std::string& text) -> std::string {
        std::string_view digits = text;
        bool negative = false;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
          negative = digits.front() == '-';
          digits.remove_prefix(1);
        }
        // A lone "+" or "-" ends up here too, as the sign has already been removed.
        if (digits.empty()) return "cannot parse integer from empty string";
        std::uint64_t magnitude = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        // Syntax is judged before range: in "12x" the scan stops at the x, so the text is refused
        // as a bad digit. An overlong run of digits still ends at the end of the text and goes on
        // to the range message.
        if (ec == std::errc::invalid_argument || end != digits.data() + digits.size())
          return "invalid digit found in '" + text + "'";
        // For a 16-bit port this reads "0..=65535".
        std::string range = std::to_string(min) + "..=" + std::to_string(max);
        if (ec == std::errc::result_out_of_range) return text + " is not in " + range;
        if (negative) {
          // "-0" is accepted even where min is 0, and is rewritten so that an unsigned conversion
          // never meets the minus sign.
          if (magnitude == 0) {
            text = "0";
            return {};
          }
          // -magnitude >= min, computed without overflowing.
          auto limit = static_cast<std::uint64_t>(-(min + 1)) + 1;
          // For a 32-bit signed range, min is -2147483648: min + 1 negated is 2147483647, and
          // adding 1 gives a limit of 2147483648. So "-2147483648" passes and "-2147483649" does
          // not. With min at 0 or above, a negative number is refused whatever its size.
          if (min >= 0 || magnitude > limit) return text + " is not in " + range;
          text = "-" + std::to_string(magnitude);
          return {};
        }
        if (magnitude > max) return text + " is not in " + range;
        // Drops a plus sign and leading zeros: "+007" becomes "7", which could otherwise be read
        // as octal.
        text = std::to_string(magnitude);
        return {};
      },
      "");
}

template <class T>
CLI::Validator integer_of() {
  // The limits come from the type of the field, so the later conversion into that field cannot
  // overflow. Use the same type here as in the record.
  return integer_in(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}

// The optional [PATH] of commands that otherwise work on the configured folder.
void add_folder_argument(CLI::App& sub, std::optional<std::filesystem::path>& path) {
  // A callback is used because the target is optional: it runs only when the word is given, so an
  // absent path stays empty and can be told from an empty one. The lambda keeps a reference, so
  // the record must outlive the parser.
  sub.add_option_function<std::string>(
         "path", [&path](const std::string& v) { path = v; },
         "Path to Tavrin folder (uses config if not provided)")
      ->type_name("PATH");
}

// Pads each form and runs the entries together with single blanks, for help texts that
// list call forms in one paragraph.
std::string forms_paragraph(std::size_t width,
                            std::initializer_list<std::pair<std::string_view, std::string_view>> forms) {
  // The blank goes in front of each entry but the first, so the paragraph neither starts nor ends
  // with a separator.
  std::string out;
  for (const auto& [form, text] : forms) {
    if (!out.empty()) out += ' ';
    out += pad_to(form, width);
    out += text;
  }
  return out;
}

// Texts that `--help` shows in place of the short ones. Keys point into the parser that the
// texts belong to.
struct LongHelp {
  std::map<const CLI::App*, std::string> about;
  std::map<const CLI::Option*, std::string> option;
};

// Compared by address. An app without one of these flags returns null for it, which matches no
// real option.
bool is_builtin(const CLI::App& app, const CLI::Option* opt) {
  return opt == app.get_help_ptr() || opt == app.get_help_all_ptr() || opt == app.get_version_ptr();
}

// What the help screen of `app` shows, in its short or long form.
HelpView help_view(const CLI::App& app, const LongHelp& long_help, bool long_form) {
  // Collects what the renderer needs, so it does not have to know the parser. The long texts are
  // looked up by the address of the app or option, and has_long_texts is set in the short form
  // too, even though the short text is then kept.
  HelpView view;
  view.about = app.get_description();
  if (auto it = long_help.about.find(&app); it != long_help.about.end()) {
    view.has_long_texts = true;
    if (long_form) view.about = it->second;
  }
  // The empty filter asks for all declared subcommands; the call without an argument, used in
  // chosen(), gives those met during the parse.
  for (const CLI::App* sub : app.get_subcommands({})) {
    view.has_subcommands = true;
    // A command with an empty group is left out of the list but still counts for has_subcommands,
    // and it can be called as usual.
    if (!sub->get_group().empty()) view.commands.emplace_back(sub->get_name(), sub->get_description());
  }
  view.requires_subcommand = app.get_require_subcommand_min() > 0;
  view.has_version = app.get_version_ptr() != nullptr;
  for (const CLI::Option* opt : app.get_options()) {
    if (is_builtin(app, opt)) continue;
    HelpOptionView o;
    o.positional = opt->get_positional();
    o.required = opt->get_required();
    // The two limits answer different questions: more than one item makes the option a list, while
    // a maximum of zero values marks a plain flag.
    o.list = opt->get_items_expected_max() > 1;
    o.takes_value = opt->get_expected_max() > 0;
    if (!opt->get_snames().empty()) o.short_name = opt->get_snames().front();
    if (!opt->get_lnames().empty()) o.long_name = opt->get_lnames().front();
    o.type_name = opt->get_type_name();
    o.help = opt->get_description();
    if (auto it = long_help.option.find(opt); it != long_help.option.end()) {
      view.has_long_texts = true;
      if (long_form) o.help = it->second;
    }
    o.default_value = opt->get_default_str();
    view.options.push_back(std::move(o));
  }
  return view;
}

std::string render_help(const CLI::App& app, std::string_view path, bool long_form,
                        const LongHelp& long_help) {
  return render_help(help_view(app, long_help, long_form), path, long_form);
}

std::string render_usage(const CLI::App& app, std::string_view path) {
  // The empty LongHelp leaves has_long_texts false and the short texts in place.
  return render_usage(help_view(app, LongHelp{}, false), path);
}

// The parser with the records it fills. Not copyable: options point into the records.
class Grammar {
 public:
  Grammar(std::string_view program, std::string_view version);
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;

  ParseOutcome parse(std::vector<std::string> args);
  // Works on a fresh Grammar, without any parse before it.
  std::string short_help() const { return render_help(root_, program_, false, long_help_); }

 private:
  template <class R>
  CLI::App* add_case(std::string name, std::string about, R& record);
  void add_transcribe();
  void add_export_progress();
  void add_parse_time_logs();
  void add_stats();
  void add_caption();
  void add_mcp_server();
  void add_install_engine();
  void add_tool();
  void add_app();
  void add_daemon();
  void add_fetch_cloud_ids();
  void add_geocode_batch();
  void add_never_read_hook();
  void add_photos_probe();
  void add_help();

  // The deepest chosen command and the usage path naming it.
  std::pair<const CLI::App*, std::string> chosen() const;
  ParseOutcome grammar_error(const std::string& message) const;
  ParseOutcome help_command() const;

  std::string program_;
  CLI::App root_;
  LongHelp long_help_;
  // Pairs a subcommand with a function that copies its record. The copy is made when the function
  // is called, which must be after the parse.
  std::vector<std::pair<const CLI::App*, std::function<Commands()>>> cases_;
  // Owned by root_. It is kept apart from cases_ because it yields a help text and no command.
  CLI::App* help_ = nullptr;
  std::vector<std::string> help_names_;

  // The parser's options hold references to these records. An option that is not given leaves its
  // field alone, so the effective default is the record's own initial value; default_str sets just
  // the text that help shows, and the two have to be changed together.
  Transcribe transcribe_;
  ExportProgress export_progress_;
  ParseTimeLogs parse_time_logs_;
  Stats stats_;
  Caption caption_;
  McpServer mcp_server_;
  InstallEngine install_engine_;
  Tool tool_;
  App app_;
  Daemon daemon_;
  FetchCloudIds fetch_cloud_ids_;
  GeocodeBatch geocode_batch_;
  NeverReadHook never_read_hook_;
  PhotosProbe photos_probe_;
};

Grammar::Grammar(std::string_view program, std::string_view version)
    : program_(program), root_("Quobel CLI", std::string(program)) {
  // Help flags first: subcommands copy them when they are added.
  root_.set_help_flag("-h", "Print help");
  // CLI11's separate "help all" flag serves as the long form: -h raises CallForHelp and --help
  // raises CallForAllHelp, which is how parse() tells the two apart.
  root_.set_help_all_flag("--help", "Print help");
  // The text given here comes back as the message of CallForVersion, and parse() prints it with a
  // newline.
  root_.set_version_flag("-V,--version", "quobel " + std::string(version), "Print version");
  // No command is allowed, and leads to an outcome whose Cli is empty. With a maximum of one, a
  // later word that names another command is left to the first one as a plain word, which lets
  // "help stats" pass "stats" to help.
  root_.require_subcommand(0, 1);
  add_transcribe();
  add_export_progress();
  add_parse_time_logs();
  add_stats();
  add_caption();
  add_mcp_server();
  add_install_engine();
  add_tool();
  add_app();
  add_daemon();
  add_fetch_cloud_ids();
  add_geocode_batch();
  add_never_read_hook();
  add_photos_probe();
  add_help();
}

template <class R>
CLI::App* Grammar::add_case(std::string name, std::string about, R& record) {
  CLI::App* sub = root_.add_subcommand(std::move(name), std::move(about));
  // Captures the record by reference, so the function sees what the parser wrote into it later.
  // The record has to be a member of this Grammar, not a local.
  cases_.emplace_back(sub, [&record] { return Commands{record}; });
  return sub;
}

void Grammar::add_transcribe() {
  auto& r = transcribe_;
  auto* sub = add_case("transcribe", "Transcribe audio or video file (M4A, WAV, MP3, MOV, MP4, etc.)", r);
  sub->add_option("input", r.input, "Path to audio or video file")->required()->type_name("FILE");
  // The callback leaves r.output unset when the option is missing, which keeps standard output,
  // the default, distinct from a given file.
  sub->add_option_function<std::string>(
         "-o,--output", [&r](const std::string& v) { r.output = v; }, "Output file (default: stdout)")
      ->type_name("FILE");
  sub->add_option("-l,--language", r.language, "Language code (e.g., en, sv, auto)")
      ->type_name("LANGUAGE")
      ->default_str("auto");
  sub->add_flag("-t,--translate", r.translate, "Translate to English");
  // No validator is attached, so the names listed in the text are a hint and any word gets through
  // the grammar.
  sub->add_option("-m,--model", r.model,
                  "Whisper model variant (tiny, base, small, medium, large-v3, large-v3-turbo)")
      ->type_name("MODEL")
      ->default_str("large-v3-turbo");
  sub->add_flag(
      "--text-only", r.text_only,
      "Print the transcript only — run whisper in-process and do NOT import the media + transcript "
      "into your library. The default (without this flag) routes through the daemon so the recording "
      "lands in your registry and shows progress in the app");
}

// The assets option takes one word per use, so in "-a photos,journal /vault -o out.json" the word
// "/vault" becomes the folder and not a third asset.
void Grammar::add_export_progress() {
  auto& r = export_progress_;
  auto* sub = add_case("export-progress", "Export Progress Through Time data to JSON for debugging", r);
  add_folder_argument(*sub, r.path);
  sub->add_option("-o,--output", r.output, "Output JSON file path")->required()->type_name("FILE");
  // Each occurrence is split at commas and adds to the list; given at all, it replaces the default.
  sub->add_option("-a,--assets", r.assets, "Asset types to include (photos, voicememos, journal)")
      ->type_name("ASSETS")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->default_str("photos,voicememos,journal");
}

void Grammar::add_parse_time_logs() {
  auto& r = parse_time_logs_;
  auto* sub = add_case("parse-time-logs", "Parse all time log source files and generate data.json files", r);
  add_folder_argument(*sub, r.path);
  sub->add_flag("-f,--force", r.force, "Force re-parse all files (ignore hash cache)");
}

// Without --json the record keeps its initial value, and a word that is not an option is refused,
// as no positional is declared.
void Grammar::add_stats() {
  auto& r = stats_;
  auto* sub = add_case("stats", "Show registry index statistics (SQLite diagnostic)", r);
  sub->add_flag("--json", r.json, "Output as JSON instead of human-readable");
}

void Grammar::add_caption() {
  auto& r = caption_;
  auto* sub =
      add_case("caption", "Generate a caption for an image using the vision language model (via Ollama)", r);
  sub->add_option("input", r.input, "Path to image file (PNG, JPG, etc.)")->required()->type_name("FILE");
  sub->add_option("-m,--model", r.model, "VLM model to use")
      ->type_name("MODEL")
      ->default_str("moondream:1.8b");
  // A prompt of several words has to be quoted in the shell, because the option takes a single
  // word.
  sub->add_option("-p,--prompt", r.prompt, "Custom prompt for the model")
      ->type_name("PROMPT")
      ->default_str("Describe this image in detail.");
}

void Grammar::add_mcp_server() {
  add_case("mcp-server", "Start MCP (Model Context Protocol) server for Claude Code integration",
           mcp_server_);
}

void Grammar::add_install_engine() {
  auto& r = install_engine_;
  auto* sub =
      add_case("install-engine",
               "Install an agent engine for this app: `install-engine codex` fetches the app's own Node.js "
               "if this computer has none, then installs Codex into it. What first run's install step runs.",
               r);
  sub->group("");  // hidden from the root's list
  // Has no description, so its entry carries an empty help text. The engine's name is not checked
  // at this point.
  sub->add_option("engine", r.engine)->required()->type_name("ENGINE");
}

void Grammar::add_tool() {
  auto& r = tool_;
  const std::string about = "Call one of the app's tools — the same ones the MCP server offers";
  auto* sub = add_case("tool", about, r);
  // Collects any number of words, including none, in the order given. Words that look like options
  // arrive here because parse() puts "--" in front of them.
  sub->add_option("args", r.args)->type_name("ARGS");
  // Shown by "help tool". The call "tool --help" does not lead here, since parse() passes that
  // word on to the tool itself.
  long_help_.about[sub] =
      about + ".\n\n" +
      forms_paragraph(27,
                      {{"tool", "list every tool"},
                       {"tool help <name>", "what it does and the arguments it takes"},
                       {"tool <name> key=value …", "call it"},
                       {"tool <name> @args.json", "call it with a JSON object from a file (for prose)"},
                       {"tool <name> '{\"k\": \"v\"}'", "or one JSON object; `-` reads one from stdin"}}) +
      "\n\nThis is how agent sessions in a vault use the app: vaults carry no MCP config, so no session pays "
      "for a server and its schemas up front.";
}

void Grammar::add_app() {
  auto& r = app_;
  auto* sub = add_case(
      "app",
      "The app, seen from any Claude Code session (the brand skills use these): " +
          forms_paragraph(
              24, {{"app status", "JSON: where the app is, whether it serves this vault, first run's state"},
                   {"app start", "start the app and wait until it is ready; prints the same JSON"},
                   {"app first-answer @FILE",
                    "answer the app's first question with the person's words (or the text itself)"}}),
      r);
  // The action is taken as free text, so an unknown one is not a grammar error.
  sub->add_option("action", r.action)->required()->type_name("ACTION");
  sub->add_option_function<std::string>("arg", [&r](const std::string& v) { r.arg = v; })->type_name("ARG");
}

void Grammar::add_daemon() {
  auto& r = daemon_;
  auto* sub =
      add_case("daemon",
               "Run as a background daemon: index registry, watch for file changes, run dreamer sessions. "
               "Does not start the GUI — for headless servers or background processing. Exposes an HTTP API "
               "for status, progress (SSE), and control",
               r);
  sub->add_flag("--once", r.once,
                "Run once (index + generate entities) then exit, instead of watching continuously");
  // The transform runs on the text before it is converted: "65535" passes, while "65536" is
  // refused and ends in exit code 2.
  sub->add_option(
         "--port", r.port,
         "HTTP API port. 0 (default) selects the brand-aware default — 21436 for Tavrin, 21437 for Sorvel — "
         "and falls back to an OS-assigned port if that's already busy. Pass an explicit value to bind "
         "exactly that port (no fallback)")
      ->type_name("PORT")
      ->default_str("0")
      ->transform(integer_of<std::uint16_t>());
  sub->add_flag("--force-migrate", r.force_migrate,
                "Run all pending migrations with auto-chosen defaults and exit. Primary folder: "
                "highest-enrichment-score. Identity: active or \"personal\". Intended for headless/CI use; "
                "interactive users should run the wizard from the app");
  // Unset and 0 are different values: the callback stores whatever number was given, and leaving
  // the option out keeps the optional empty.
  sub->add_option_function<std::uint64_t>(
         "--idle-shutdown", [&r](std::uint64_t v) { r.idle_shutdown = v; },
         "Self-reap after N seconds of being idle: no jobs in-flight/queued AND no `/progress` SSE "
         "subscribers. "
         "For ephemeral CLI-spawned daemons — an app that adopts the daemon opens a persistent SSE "
         "subscription, "
         "which keeps it alive. Omit to never self-reap (the default for app-spawned daemons)")
      ->type_name("IDLE_SHUTDOWN")
      ->transform(integer_of<std::uint64_t>());
}

// Takes neither options nor words, so the returned subcommand is not needed.
void Grammar::add_fetch_cloud_ids() {
  add_case("fetch-cloud-ids",
           "Fetch PHCloudIdentifiers for a list of local identifiers (JSON array on stdin) Returns JSON dict "
           "mapping "
           "local_id → cloud_id on stdout. Runs as a child process to work around the photo framework's "
           "concurrency limits on macOS 26 and later.",
           fetch_cloud_ids_);
}

void Grammar::add_geocode_batch() {
  auto& r = geocode_batch_;
  const std::string about =
      "Reverse geocode coordinates (JSON array of {latitude, longitude} on stdin) → JSON array of results on "
      "stdout";
  auto* sub = add_case("geocode-batch", about, r);
  sub->add_option(
         "--pacing-millis", r.pacing_millis,
         "Milliseconds between calls. Apple's limit was measured at 50 calls in 4.4s before "
         "`kCLErrorDomain error 2`, clearing within five seconds — a burst limiter, which a small gap "
         "sidesteps")
      ->type_name("PACING_MILLIS")
      ->default_str("120")
      ->transform(integer_of<std::int32_t>());
  // The long text starts with the short one, shared through about, so the two screens cannot drift
  // apart in their first sentence.
  long_help_.about[sub] =
      about +
      "\n\nThe platform geocoder delivers its completion on the main queue of the process. In the daemon "
      "that "
      "queue is held by the async runtime, so every in-process call ran into the ten-second time-out "
      "(\"Geocoding timed out\").\n\nA process whose main thread is free is the only arrangement that works "
      "— "
      "the same reason `fetch-cloud-ids` runs as its own process.";
}

void Grammar::add_never_read_hook() {
  auto* sub = add_case(
      "never-read-hook",
      "Claude Code's PreToolUse hook for a map vault: refuses a shell, Glob or Grep call that opens a "
      "protected home folder or looks through the home folder (`services::home_guard`). Reads the "
      "hook's JSON on stdin. The name predates the guard and stays: 0.1.1 vaults call it.",
      never_read_hook_);
  sub->group("");  // hidden from the root's list
}

void Grammar::add_photos_probe() {
  auto& r = photos_probe_;
  const std::string about =
      "Print this process's view of the photo library as JSON: the authorization word AND a real "
      "`PHAsset.fetchAssets` count";
  auto* sub = add_case("photos-probe", about, r);
  const std::string with_data = "Also perform a real `PHAsset.fetchAssets` count";
  // The pointer is kept because the long text for this option is filed under its address. CLI11
  // owns the option, and it stays in place as long as root_ does.
  auto* opt = sub->add_flag("--with-data", r.with_data, with_data);
  long_help_.about[sub] =
      about +
      ".\n\nA fresh process reads the photo-library permission afresh, which is the point of this command: "
      "the "
      "daemon asks once at its start and keeps a refusal for the rest of its life, even after the grant "
      "arrives, "
      "while a child process that the daemon starts inherits the app's grant and can report the truth.";
  long_help_.option[opt] =
      with_data +
      ".\n\n⛔ Off by default: an unauthorized fetch makes TCC record a DENIAL, not a zero. See "
      "`grant_probe::in_process_view`.";
}

// Does not go through add_case, as there is no record to turn into a command. The words after
// "help" are gathered in help_names_ and resolved by help_command().
void Grammar::add_help() {
  help_ = root_.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  help_->add_option("command", help_names_)->type_name("COMMAND");
}

std::pair<const CLI::App*, std::string> Grammar::chosen() const {
  const CLI::App* app = &root_;
  std::string path = program_;
  // Follows the commands recognised so far, which CLI11 still holds after it has thrown. For
  // "quobeld daemon --port x" the result is the daemon subcommand with the path "quobeld daemon",
  // so the error shows that command's usage.
  while (!app->get_subcommands().empty()) {
    app = app->get_subcommands().front();
    path += " " + app->get_name();
  }
  return {app, path};
}

// Relies on the state left by the failed parse to find the command concerned. The text goes to err
// and out stays empty, so a caller reading standard output gets nothing.
ParseOutcome Grammar::grammar_error(const std::string& message) const {
  ParseOutcome outcome;
  outcome.exit_code = 2;
  outcome.err = "error: " + message + "\n\n" + render_usage(*chosen().first, chosen().second) +
                "\n\nFor more information, try '--help'.\n";
  return outcome;
}

// `help [COMMAND]...` shows the long help of the named command.
ParseOutcome Grammar::help_command() const {
  const CLI::App* app = &root_;
  std::string path = program_;
  // Goes one level down per word. With no words the loop is skipped and the root's long help is
  // shown; in "help daemon x" the second word is looked up under daemon, and the error then shows
  // daemon's usage.
  for (const auto& name : help_names_) {
    const CLI::App* next = nullptr;
    // Searches the declared commands, so hidden ones such as install-engine can be asked for by
    // name.
    for (const CLI::App* sub : app->get_subcommands({}))
      if (sub->get_name() == name) next = sub;
    if (next == nullptr) {
      ParseOutcome outcome;
      outcome.exit_code = 2;
      outcome.err = "error: unrecognized subcommand '" + name + "'\n\n" + render_usage(*app, path) +
                    "\n\nFor more information, try '--help'.\n";
      return outcome;
    }
    app = next;
    path += " " + name;
  }
  ParseOutcome outcome;
  outcome.out = render_help(*app, path, true, long_help_);
  return outcome;
}

// Expects the program name as the first word. For example, {"quobeld", "tool", "-h"} becomes
// {"quobeld", "tool", "--", "-h"}, so -h reaches the tool as a plain word. A caller's own "--" is
// not doubled, and "tool" with nothing after it needs no mark.
ParseOutcome Grammar::parse(std::vector<std::string> args) {
  // `tool` hands every word after it to the tool unchanged, options included (a leading -h or
  // --help too: the tool command answers it with its catalogue), so those words are marked
  // positional before the parser sees them.
  if (args.size() >= 3 && args[1] == "tool" && args[2] != "--") args.insert(args.begin() + 2, "--");
  // The parser takes the words last to first.
  std::vector<std::string> words(args.rbegin(), args.rend());
  // After the reversal the program name stands last, and the parser must not take it for a
  // command.
  if (!words.empty()) words.pop_back();
  // Help and version requests arrive as exceptions derived from ParseError, so their handlers have
  // to come before the general one. Otherwise "-h" would end as a grammar error with exit code 2.
  try {
    root_.parse(words);
  } catch (const CLI::CallForHelp&) {
    auto [app, path] = chosen();
    return ParseOutcome{std::nullopt, 0, render_help(*app, path, false, long_help_), {}};
  } catch (const CLI::CallForAllHelp&) {
    auto [app, path] = chosen();
    return ParseOutcome{std::nullopt, 0, render_help(*app, path, true, long_help_), {}};
  } catch (const CLI::CallForVersion& e) {
    // The message is the version text set in the constructor.
    return ParseOutcome{std::nullopt, 0, std::string(e.what()) + "\n", {}};
  } catch (const CLI::ParseError& e) {
    return grammar_error(e.what());
  }
  Cli cli;
  const auto picked = root_.get_subcommands();
  if (!picked.empty()) {
    // Must come before the loop: help has no entry in cases_, so it would otherwise pass for a
    // call without a command.
    if (picked.front() == help_) return help_command();
    for (const auto& [app, make] : cases_)
      if (app == picked.front()) cli.command = make();
  }
  // The outcome holds its own copy of the record, so it stays valid after this Grammar is
  // destroyed.
  return ParseOutcome{std::move(cli), 0, {}, {}};
}

// Keeps what follows the last slash: "/usr/bin/quobeld" gives "quobeld". A missing or empty first
// word falls back to the fixed name, so usage lines have something to show.
std::string program_name(const std::vector<std::string>& args) {
  if (args.empty() || args.front().empty()) return "quobeld";
  const std::string& path = args.front();
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& args, std::string_view version) {
  // Built anew for each call, so values from an earlier command line cannot leak into this one.
  Grammar grammar(program_name(args), version);
  return grammar.parse(args);
}

std::string root_short_help(std::string_view program) {
  // The version can stay empty, because the help view records just that a version flag exists, not
  // its text.
  Grammar grammar(program, "");
  return grammar.short_help();
}

}  // namespace tavrin::cli
