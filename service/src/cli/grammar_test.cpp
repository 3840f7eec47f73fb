/*
 * Feeds written command lines to parse_command_line and compares the records, exit codes and texts
 * that come back. Most checks go through parse(), which splits a line into words and supplies a
 * fixed program path and version; parsed<R>() builds on it and hands back one subcommand's record.
 * Checks on stopped parsing use parse() directly, because they need exit_code, out and err. The
 * tests share no state, so their order doesn't matter.
 */
#include "cli/grammar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::cli {
namespace {

// Splits at whitespace with no quoting, so a test line can't hold an argument that is empty or
// contains a blank. The full path in front lets the usage checks see that only "quobeld" is
// printed.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out{"/usr/bin/quobeld"};
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

ParseOutcome parse(const std::string& line) {
  return parse_command_line(words(line), "0.2.2 (abcdef123 HEAD)");
}

// Parses a line that must succeed with the given subcommand record.
template <class R>
R parsed(const std::string& line) {
  // Uses EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
  // returns a value. After a failure the caller gets a default R and its own checks still run.
  auto outcome = parse(line);
  EXPECT_TRUE(outcome.cli) << line << ": " << outcome.err;
  if (!outcome.cli || !outcome.cli->command) return R{};
  // get_if gives null when the variant holds another subcommand's record, so a line routed to the
  // wrong subcommand is reported here instead of throwing.
  auto* record = std::get_if<R>(&*outcome.cli->command);
  EXPECT_NE(record, nullptr) << line;
  return record ? *record : R{};
}

// A bare program name is a successful parse: cli is set and only its command is empty. The caller
// can then tell it from a grammar error.
TEST(GrammarTest, NoSubcommandLeavesCommandAbsent) {
  auto outcome = parse("");
  ASSERT_TRUE(outcome.cli);
  EXPECT_FALSE(outcome.cli->command);
  EXPECT_TRUE(outcome.out.empty());
}

TEST(GrammarTest, DefaultsAndParsedValues) {
  auto t = parsed<Transcribe>("transcribe a.m4a --text-only -t -l sv");
  EXPECT_EQ(t.input, "a.m4a");
  EXPECT_EQ(t.language, "sv");
  EXPECT_TRUE(t.translate);
  EXPECT_TRUE(t.text_only);
  EXPECT_EQ(t.model, "large-v3-turbo");
  EXPECT_FALSE(t.output);
  // Covers the "--name=value" spelling; the other lines mostly separate name and value with a
  // blank.
  EXPECT_EQ(parsed<Transcribe>("transcribe x.wav --output=out.txt -m small").output, "out.txt");
  EXPECT_EQ(parsed<Transcribe>("transcribe stats").input,
            "stats");  // a subcommand's name is a plain value here

  auto d = parsed<Daemon>("daemon");
  EXPECT_EQ(d.port, 0);
  EXPECT_FALSE(d.once);
  EXPECT_FALSE(d.force_migrate);
  EXPECT_FALSE(d.idle_shutdown);
  d = parsed<Daemon>("daemon --once --port 65535 --force-migrate --idle-shutdown 0");
  EXPECT_EQ(d.port, 65535);
  EXPECT_TRUE(d.once);
  EXPECT_TRUE(d.force_migrate);
  // An explicit 0 must stay distinct from the option being left out, which the check above expects
  // to be an absent value.
  EXPECT_EQ(d.idle_shutdown, 0u);
  EXPECT_EQ(parsed<Daemon>("daemon --port=010").port, 10);  // decimal, never octal
  // This is 2^64 - 1, the largest unsigned 64-bit value, so parsing must not pass through a signed
  // or narrower type.
  EXPECT_EQ(parsed<Daemon>("daemon --idle-shutdown 18446744073709551615").idle_shutdown,
            18446744073709551615u);

  EXPECT_EQ(parsed<GeocodeBatch>("geocode-batch").pacing_millis, 120);
  // The negative number is attached with "=", so it can't be taken for an option of its own.
  EXPECT_EQ(parsed<GeocodeBatch>("geocode-batch --pacing-millis=-5").pacing_millis, -5);
  // The lowest 32-bit signed value is accepted; the error test below has 2147483648, one past the
  // highest, refused.
  EXPECT_EQ(parsed<GeocodeBatch>("geocode-batch --pacing-millis=-2147483648").pacing_millis, -2147483648);

  auto c = parsed<Caption>("caption pic.png -p Hi");
  EXPECT_EQ(c.input, "pic.png");
  EXPECT_EQ(c.model, "moondream:1.8b");
  EXPECT_EQ(c.prompt, "Hi");
  EXPECT_EQ(parsed<Caption>("caption pic.png").prompt, "Describe this image in detail.");

  auto p = parsed<ParseTimeLogs>("parse-time-logs -f /vault");
  EXPECT_TRUE(p.force);
  EXPECT_EQ(p.path, "/vault");
  EXPECT_FALSE(parsed<ParseTimeLogs>("parse-time-logs").path);

  EXPECT_TRUE(parsed<Stats>("stats --json").json);
  EXPECT_TRUE(parsed<PhotosProbe>("photos-probe --with-data").with_data);
  EXPECT_EQ(parsed<InstallEngine>("install-engine codex").engine, "codex");
  // The returned records are dropped: the expectations inside parsed() already check that each
  // line parses to the right type.
  parsed<NeverReadHook>("never-read-hook");
  parsed<McpServer>("mcp-server");
  parsed<FetchCloudIds>("fetch-cloud-ids");
}

TEST(GrammarTest, AssetListsSplitAtCommasAndAccumulate) {
  struct Case {
    const char* line;
    std::vector<std::string> assets;
  } cases[] = {
      {"export-progress -o out.json", {"photos", "voicememos", "journal"}},
      {"export-progress -o out.json -a photos", {"photos"}},
      {"export-progress -o out.json -a photos,journal -a voicememos", {"photos", "journal", "voicememos"}},
  };
  // Without -a the three default assets apply. The first -a replaces them instead of adding to
  // them, so "-a photos" gives just photos; further occurrences append in the order given, as
  // "photos,journal" then "voicememos" shows.
  for (const auto& c : cases) EXPECT_EQ(parsed<ExportProgress>(c.line).assets, c.assets) << c.line;
  // One value per occurrence: a later word stays the positional path.
  auto e = parsed<ExportProgress>("export-progress -a photos vault -o out.json");
  EXPECT_EQ(e.assets, std::vector<std::string>{"photos"});
  EXPECT_EQ(e.path, "vault");
  EXPECT_EQ(e.output, "out.json");
}

// Words after "tool" belong to the tool command even when they look like options, including --help
// and -V, which stop parsing elsewhere. The one exception shown is a leading "--", which is
// consumed: "tool -- x" yields just "x".
TEST(GrammarTest, ToolTakesEveryWordUnchanged) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"tool", {}},
      {"tool search --limit=3 -", {"search", "--limit=3", "-"}},
      {"tool -x --json", {"-x", "--json"}},
      {"tool search --help -V", {"search", "--help", "-V"}},
      {"tool -- x", {"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed<Tool>(c.line).args, c.args) << c.line;
}

TEST(GrammarTest, AppActionAndOptionalArgument) {
  auto a = parsed<App>("app status");
  EXPECT_EQ(a.action, "status");
  EXPECT_FALSE(a.arg);
  a = parsed<App>("app first-answer @answer.txt");
  EXPECT_EQ(a.arg, "@answer.txt");
}

// The lines cover values just outside a range (65536, 2147483648), malformed numbers, missing
// required arguments, unknown names and a surplus positional. "daemon -V" is here because the
// version flag belongs to the root command only.
TEST(GrammarTest, GrammarErrorsExitTwoWithMessageOnStandardError) {
  const char* lines[] = {
      "daemon --port 65536",
      "daemon --port -1",
      "daemon --port 0x10",
      "daemon --port abc",
      "daemon --idle-shutdown -1",
      "geocode-batch --pacing-millis=2147483648",
      "export-progress",
      "app",
      "transcribe",
      "bogus",
      "daemon --nope",
      "daemon -V",
      "caption a.png b.png",
      "help nope",
  };
  for (const char* line : lines) {
    auto outcome = parse(line);
    EXPECT_FALSE(outcome.cli) << line;
    EXPECT_EQ(outcome.exit_code, 2) << line;
    EXPECT_TRUE(outcome.out.empty()) << line;
    EXPECT_TRUE(outcome.err.starts_with("error: ")) << line << ": " << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("Usage: quobeld")) << line;
  }
  // The message has to name the missing option, so the user knows what to add.
  EXPECT_THAT(parse("export-progress").err, HasSubstr("--output"));
  // The usage hint is that of the subcommand where parsing failed, not the root's.
  EXPECT_THAT(parse("daemon --port 65536").err, HasSubstr("Usage: quobeld daemon [OPTIONS]"));
}

TEST(GrammarTest, VersionAndHelpGoToStandardOutput) {
  for (const char* line : {"-V", "--version"}) {
    auto outcome = parse(line);
    EXPECT_FALSE(outcome.cli);
    EXPECT_EQ(outcome.exit_code, 0);
    // The version line starts with the fixed name "quobel", while usage lines take the
    // executable's file name, "quobeld".
    EXPECT_EQ(outcome.out, "quobel 0.2.2 (abcdef123 HEAD)\n");
    EXPECT_TRUE(outcome.err.empty());
  }
  for (const char* line :
       {"-h", "--help", "help", "daemon -h", "help daemon", "help tool", "transcribe -h"}) {
    auto outcome = parse(line);
    EXPECT_FALSE(outcome.cli) << line;
    EXPECT_EQ(outcome.exit_code, 0) << line;
    EXPECT_TRUE(outcome.err.empty()) << line;
    EXPECT_THAT(outcome.out, HasSubstr("Usage: quobeld")) << line;
  }
}

TEST(GrammarTest, RootHelpListsVisibleSubcommandsInOrder) {
  std::string help = parse("-h").out;
  // Keeps the two routes to the root help identical, for "-h" and for a start without a
  // subcommand.
  EXPECT_EQ(help, root_short_help("quobeld"));
  EXPECT_TRUE(help.starts_with("Quobel CLI\n\nUsage: quobeld [COMMAND]\n"));
  std::size_t last = 0;
  for (const char* name :
       {"transcribe", "export-progress", "parse-time-logs", "stats", "caption", "mcp-server", "tool", "app",
        "daemon", "fetch-cloud-ids", "geocode-batch", "photos-probe", "help"}) {
    // The newline and two blanks in front, and the blank behind, tie the match to the start of a
    // command entry, so a name inside running text isn't mistaken for it.
    auto at = help.find(std::string("\n  ") + name + " ");
    ASSERT_NE(at, std::string::npos) << name;
    // Each position must lie beyond the one before, which proves the order as well as the
    // presence.
    EXPECT_GT(at, last) << name;
    last = at;
  }
  // Hidden commands are only left out of the listing; the tests above still parse both of them.
  EXPECT_THAT(help, Not(HasSubstr("install-engine")));
  EXPECT_THAT(help, Not(HasSubstr("never-read-hook")));
}

TEST(GrammarTest, LongHelpShowsLongTextsShortHelpDoesNot) {
  // Adjacent literals are joined without a separator, so the blanks inside the quotes matter. The
  // forms are expected as one running line, with no line breaks between them.
  const std::string forms =
      "tool                       list every tool tool help <name>           what it does and the arguments "
      "it "
      "takes tool <name> key=value …    call it tool <name> @args.json     call it with a JSON object from a "
      "file (for prose) tool <name> '{\"k\": \"v\"}'   or one JSON object; `-` reads one from stdin";
  // Long help for this command is reached through "help tool", because "tool --help" is handed on
  // as an argument, as checked below.
  std::string long_tool = parse("help tool").out;
  EXPECT_TRUE(long_tool.starts_with("Call one of the app's tools — the same ones the MCP server offers.\n\n" +
                                    forms + "\n\nThis is how agent sessions"))
      << long_tool;
  // After `tool` a help flag is the tool command's own word: it lists the tools.
  EXPECT_EQ(parsed<Tool>("tool -h").args, (std::vector<std::string>{"-h"}));
  EXPECT_EQ(parsed<Tool>("tool --help").args, (std::vector<std::string>{"--help"}));

  const std::string denial = "⛔ Off by default: an unauthorized fetch makes TCC record a DENIAL, not a zero.";
  // The warning appears in the long text only, so "-h" and "--help" must give different screens
  // for this command.
  EXPECT_THAT(parse("photos-probe --help").out, HasSubstr(denial));
  EXPECT_THAT(parse("photos-probe -h").out, Not(HasSubstr(denial)));

  EXPECT_THAT(parse("-h").out, HasSubstr("app status              JSON: where the app is"));
  EXPECT_THAT(parse("daemon -h").out, HasSubstr("--idle-shutdown <IDLE_SHUTDOWN>"));
  EXPECT_THAT(parse("daemon -h").out, HasSubstr("[default: 0]"));
}

TEST(GrammarTest, UsageNamesTheProgramByItsFileName) {
  // Calls the parser directly because parse() always passes the same program path.
  auto outcome = parse_command_line({"/opt/x/my-quobeld", "-h"}, "v");
  EXPECT_THAT(outcome.out, HasSubstr("Usage: my-quobeld [COMMAND]"));
}

}  // namespace
}  // namespace tavrin::cli
