/*
 * Checks the transcript reader, the tool summaries, the harness names and the timestamp parser
 * against fixed text, with no files or clock involved. Two sample transcripts, one per engine, mix
 * lines that must yield messages with lines that must be passed over. The expected lists are
 * compared whole, so a missing, extra or misplaced message fails the test. The summary, name and
 * timestamp tests run through small tables of inputs instead.
 */
#include "integrations/agents/transcript_tail.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "integrations/agents/timestamp_seconds.h"

namespace tavrin::integrations::agents {
namespace {

using json = nlohmann::json;
using Messages = std::vector<Message>;

// The sample lines give this moment with a fraction of a second and with a +01:00 offset as well,
// and the messages must still carry this same value.
constexpr std::int64_t k0930 = 1772357400;  // 2026-03-01T09:30:00Z

// Claude Code: the assistant's turns, the person's and tool results' turns, a side chain of a
// sub-agent, and lines cut or broken.
const std::string kClaude =
    R"(iption":"cut off by the reader's window"}}]}}
{"type":"user","message":{"role":"user","content":"Close March"},"timestamp":"2026-03-01T09:29:00Z"}
{"type":"assistant","isSidechain":false,"message":{"content":[{"type":"thinking","thinking":"hmm"},{"type":"text","text":"Reading the\n  ledger."}]},"timestamp":"2026-03-01T09:30:00.250Z"}
not json at all
[1, 2, 3]
{"type":"assistant","isSidechain":true,"message":{"content":[{"type":"text","text":"sub-agent chatter"}]},"timestamp":"2026-03-01T09:30:30Z"}
{"type":"assistant","isSidechain":"yes","message":{"content":[{"type":"text","text":"   "},{"type":"text","text":7},{"type":"tool_use","name":"Read","input":{"file_path":"Notes/money/ledger.md"}}]},"timestamp":"2026-03-01T10:30:00+01:00"})"
    "\r\n"
    R"({"type":"assistant","message":{"content":[{"type":"text","text":"Two checks now."},{"type":"tool_use","name":"Bash","input":{"command":"git status\n","description":"Status"}},{"type":"tool_use","input":{}}]}})"
    "\n";

// The sample's last line has no timestamp, so its messages expect no time rather than one borrowed
// from a neighbouring line.
TEST(TranscriptTail, ClaudeLineItemsNewestWin) {
  // The last line's two tool calls, in their order in the line.
  EXPECT_EQ(transcript_tail(AgentHarnessKind::claude, kClaude, 2, 300),
            (Messages{{std::nullopt, "tool", "Bash: git status"}, {std::nullopt, "tool", "tool"}}));
  // With room for ten, the whole sample is walked. The thinking block, the side chain and the
  // broken lines leave nothing, nor do the blank text and the text that is the number 7. The line
  // whose isSidechain is "yes" still counts, and the line break inside "Reading the ledger."
  // becomes one space.
  EXPECT_EQ(transcript_tail(AgentHarnessKind::claude, kClaude, 10, 300),
            (Messages{{k0930, "said", "Reading the ledger."},
                      {k0930, "tool", "Read: Notes/money/ledger.md"},
                      {std::nullopt, "said", "Two checks now."},
                      {std::nullopt, "tool", "Bash: git status"},
                      {std::nullopt, "tool", "tool"}}));
  // Four places reach back past the last line's three items to the Read call. "Read: N…" is
  // exactly 8 characters, so the ellipsis counts towards the limit, as one character and not as
  // its three UTF-8 bytes.
  EXPECT_EQ(transcript_tail(AgentHarnessKind::claude, kClaude, 4, 8).front(),
            (Message{k0930, "tool", "Read: N…"}));
  EXPECT_TRUE(transcript_tail(AgentHarnessKind::claude, kClaude, 0, 300).empty());
  // The sample's types are "user" and "assistant", never "response_item", so the Codex reader
  // finds nothing in it.
  EXPECT_TRUE(transcript_tail(AgentHarnessKind::codex, kClaude, 5, 300).empty()) << "other engine's lines";
  EXPECT_TRUE(transcript_tail(AgentHarnessKind::claude, "", 5, 300).empty());
}

// The payloads cover a call whose arguments are JSON in a string, one whose string is not JSON,
// and one whose arguments are an object. The last line is an event and must not show up as
// something said.
const std::string kCodex =
    R"({"timestamp":"2026-03-01T09:30:00Z","type":"session_meta","payload":{"id":"x"}}
{"timestamp":"2026-03-01T09:30:00Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}]}}
{"timestamp":"2026-03-01T09:30:00Z","type":"response_item","payload":{"type":"reasoning","summary":[]}}
{"timestamp":"2026-03-01T09:30:00Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"Looking."},{"type":"output_text"}]}}
{"timestamp":"2026-03-01T09:30:00Z","type":"response_item","payload":{"type":"function_call","name":"read_file","arguments":"{\"path\": \"Notes/a.md\", \"limit\": 5}"}}
{"timestamp":"2026-03-01T09:30:00Z","type":"response_item","payload":{"type":"function_call","name":"odd","arguments":"not json {"}}
{"timestamp":"2026-03-01T09:30:00Z","type":"response_item","payload":{"type":"function_call","arguments":{"path":"object, not text"}}}
{"timestamp":"2026-03-01T09:30:00Z","type":"response_item","payload":{"type":"local_shell_call","action":{"type":"exec","command":["bash","-lc","ls",3]}}}
{"timestamp":"2026-03-01T09:30:00Z","type":"response_item","payload":{"type":"custom_tool_call","name":"apply_patch","input":"*** Begin Patch\r\n*** Update File: a.md\n"}}
{"timestamp":"2026-03-01T09:30:00Z","type":"event_msg","payload":{"type":"agent_message","message":"not an item"}}
)";

TEST(TranscriptTail, CodexPayloads) {
  // Arguments that do not parse leave the bare name "odd"; object arguments are not read, and with
  // no name given the result is "tool". The number 3 in the shell command is skipped, and the
  // patch shows its first line without the CR. The output_text block that has no text adds no
  // message.
  EXPECT_EQ(transcript_tail(AgentHarnessKind::codex, kCodex, 10, 300),
            (Messages{{k0930, "said", "Looking."},
                      {k0930, "tool", "read_file: Notes/a.md"},
                      {k0930, "tool", "odd"},
                      {k0930, "tool", "tool"},
                      {k0930, "tool", "shell: bash -lc ls"},
                      {k0930, "tool", "apply_patch: *** Begin Patch"}}));
}

TEST(ToolCallSummary, DetailChoice) {
  // Each pair is an input and its full summary for a tool named "T". The cases go from known keys,
  // through command arrays and the fallback by member name, to inputs that are not objects. A
  // detail that is blank once trimmed must leave no colon behind.
  const std::pair<json, std::string> cases[] = {
      {{{"command", "ls -la\n"}}, "T: ls -la"},
      {{{"path", "a.md"}, {"command", "cat a.md"}}, "T: cat a.md"},
      {{{"command", json::array({"git", 1, "log"})}}, "T: git log"},
      {{{"command", json::array({1})}}, "T"},
      {{{"command", 5}, {"query", "rates"}}, "T: rates"},
      {{{"zeta", "z"}, {"alpha", "a"}, {"beta", 2}}, "T: a"},  // first string member by name
      {{{"n", 1}}, "T"},
      {json::object(), "T"},
      {"first line\nsecond", "T: first line"},
      {"  \n", "T"},
      {nullptr, "T"},
      {json::array({"x"}), "T"},
  };
  // The input is printed on failure, since the expected text alone does not tell which case broke.
  for (const auto& [input, want] : cases) EXPECT_EQ(tool_call_summary("T", input), want) << input.dump();
}

TEST(HarnessKindFromName, ExactNamesOnly) {
  EXPECT_EQ(harness_kind_from_name("claude"), AgentHarnessKind::claude);
  EXPECT_EQ(harness_kind_from_name("codex"), AgentHarnessKind::codex);
  // Case, a longer name and a leading space all count: nothing is trimmed or folded before the
  // match.
  for (std::string_view other : {"Claude", "claude-code", " codex", ""})
    EXPECT_FALSE(harness_kind_from_name(other));
}

TEST(TimestampToUnixSeconds, Forms) {
  // A zone is required, as Z or as an offset with a colon. An offset is taken off to reach UTC:
  // 04:00 at -05:30 is 09:30. Fractions are cut, not rounded, so .999999 stays in the same second,
  // and times before 1970 are negative. The 30th of February and hour 24 are refused rather than
  // carried over into the next day.
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"2026-03-01T09:30:00Z", k0930},
      {" 2026-03-01T09:30:00.999999Z\n", k0930},
      {"2026-03-01T10:30:00+01:00", k0930},
      {"2026-03-01T04:00:00-05:30", k0930},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"2026-03-01T09:30:00", std::nullopt},
      {"2026-03-01 09:30:00Z", std::nullopt},
      {"2026-03-01T09:30:00.Z", std::nullopt},
      {"2026-03-01T09:30:00+0100", std::nullopt},
      {"2026-03-01T09:30:00z", std::nullopt},
      {"2026-02-30T09:30:00Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-3-01T09:30:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(timestamp_to_unix_seconds(text), want) << text;
}

}  // namespace
}  // namespace tavrin::integrations::agents
