/*
 * Pins the words, the stages and the log reading behind the letter's sending panel, comparing
 * whole sentences so that a change in the catalog or in the gate shows here. The tests build a
 * PeriodView with view_with, let fill_send_fields write its results into that view, and read the
 * stage, the ready lines and the optional panel back from it. Logs are put together from entry and
 * go either straight to letter_whereabouts or through fill_send_fields to the finished sentence.
 * The locale is default-made throughout, and the expected texts are its English ones.
 */
#include "vault/send_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vault/period_view.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop::vault {
namespace {

using nlohmann::ordered_json;

// Files come first, numbered from 1, and the missing receipts are numbered on after them, with no
// value where a file has its name. So ("", 3, 1) gives 1 to 3 as f0 to f2 and 4 as a missing
// receipt, the mix the ready gate has to tell apart.
PeriodView view_with(std::string status, std::size_t files, std::size_t missing) {
  PeriodView v;
  v.status = std::move(status);
  for (std::size_t i = 0; i < files; ++i) v.attachments.push_back({i + 1, "f" + std::to_string(i), {}, {}});
  for (std::size_t i = 0; i < missing; ++i)
    v.attachments.push_back({files + i + 1, std::nullopt, "A receipt for this line", "still looking"});
  return v;
}

// The gate depends on the stage as well as on the attachments. In review the panel is there even
// with receipts missing, and the line counts them; while working it takes files and nothing
// missing, so 3 and 0 open it but 0 and 0 or 3 and 1 do not. Once sent or filed, a full set no
// longer opens it. Case is ignored in the status but spaces are not: "DONE" is filed, " done" is
// still working.
TEST(SendPanel, StageAndTheReadyGate) {
  struct Case {
    const char* status;
    std::size_t files, missing;
    const char* stage;
    bool send;
    std::optional<std::string> ready_line, ready_note;
  };
  const std::string note = "The letter names what is missing, so your accountant is not left guessing.";
  const Case cases[] = {
      {"Review", 1, 2, "ready_to_send", true, "Ready to send, with 2 receipts still missing.", note},
      {"review", 0, 1, "ready_to_send", true, "Ready to send, with 1 receipt still missing.", note},
      {"", 3, 0, "working", true, "Ready to send. Everything has a document behind it.", std::nullopt},
      {"running", 0, 0, "working", false, std::nullopt, std::nullopt},
      {"", 3, 1, "working", false, std::nullopt, std::nullopt},
      {"sent", 3, 0, "sent", false, std::nullopt, std::nullopt},
      {"DONE", 3, 0, "filed", false, std::nullopt, std::nullopt},
      {" done", 3, 0, "working", true, "Ready to send. Everything has a document behind it.", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    PeriodView v = view_with(c.status, c.files, c.missing);
    fill_send_fields(v, "", {});
    EXPECT_EQ(v.stage, c.stage);
    EXPECT_EQ(v.send.has_value(), c.send);
    EXPECT_EQ(v.ready_line, c.ready_line);
    EXPECT_EQ(v.ready_note, c.ready_note);
    // The eyebrow and the talk box follow the stage, not the gate: a working period without a
    // panel still shows the eyebrow.
    const bool writing = v.stage == "working" || v.stage == "ready_to_send";
    EXPECT_EQ(v.eyebrow, writing ? std::optional<std::string>("The letter, so far") : std::nullopt);
    EXPECT_EQ(v.steer_placeholder, writing ? "Ask me anything about this, or tell me something…"
                                           : "Paste anything else they say, or just tell me something…");
  }
}

// A review with no attachments still gets a panel, so it serves for the no-files wording; the
// second view has two files for the counted one. Spaces round the recipient word must go, and a
// view without one falls back to "your accountant".
TEST(SendPanel, ThePanelsWordsAndSteps) {
  PeriodView v = view_with("review", 0, 0);
  v.recipient_word = " our accountant ";
  fill_send_fields(v, "", {});
  ASSERT_TRUE(v.send);
  // ordered_json keeps members in the order of the text; the plain json type sorts its keys and
  // would hide a change of order.
  const ordered_json j = ordered_json::parse(send_panel_json(*v.send));
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "heading",          "set_up_title",   "set_up_badge",       "set_up_body",
                      "set_up_button",    "set_up_request", "send_for_me_button", "send_for_me_request",
                      "send_for_me_note", "by_hand_title",  "by_hand_lead",       "steps",
                      "mail_note",        "mail_button",    "sent_label",         "sent_pending_label",
                      "sent_note",        "confirm_label",  "whereabouts",        "whereabouts_line"}));
  EXPECT_EQ(j["heading"], "Send it to our accountant");
  EXPECT_EQ(j["set_up_request"], "Set it up in my mail, and stop before sending.");
  EXPECT_EQ(j["send_for_me_request"],
            "Send the letter now, then check it is in my Sent folder and mark it sent.");
  ASSERT_EQ(j["steps"].size(), 4u);
  EXPECT_EQ(j["steps"][2], ordered_json::parse(R"({"title":"Paste the letter",
      "body":"Paste the letter as the email's text.","act":"letter",
      "buttons":["Copy the letter","Copy as plain text"]})"));
  EXPECT_EQ(j["steps"][3]["title"], "No files to attach");
  EXPECT_EQ(j["steps"][3]["body"], "0 in the folder, ready to drag into the email.");
  // Comparing the whole object also shows that the members of the other kinds are left out, and
  // that an absent note is written as null.
  EXPECT_EQ(j["whereabouts"], ordered_json::parse(R"({"kind":"not_sent","last_note":null})"));
  // Every text comes from the catalog: no marker shows.
  EXPECT_THAT(send_panel_json(*v.send), Not(HasSubstr("\u27e6"))) << send_panel_json(*v.send);

  PeriodView two = view_with("", 2, 0);
  fill_send_fields(two, "", {});
  ASSERT_TRUE(two.send);
  EXPECT_EQ(two.send->heading, "Send it to your accountant");
  EXPECT_EQ(two.send->steps[3].title, "Attach the 2 files");
  EXPECT_EQ(two.send->steps[3].body, "2 in the folder, ready to drag into the email.");
}

// The time is fixed because the sent case below expects exactly this text back in `at`; change
// both together.
std::string entry(std::string_view kind, std::string_view text) {
  return "## " + std::string(kind) + " · 2026-06-02T10:00:00Z\n\n" + std::string(text) + "\n";
}

TEST(SendPanel, WhereTheLetterIs) {
  const std::string title = "# Accountant correspondence — 2026-05\n";
  const std::string send = entry("You said", kSendForMeRequest);
  const std::string set_up = entry("You said", kSetUpRequest);
  using K = Whereabouts::Kind;
  struct Case {
    const char* name;
    std::string status, log;
    K kind;
    bool send_for_me = false;
    std::optional<std::string> last_note = {};
    std::string line = {};
  };
  // A request stands through the person's later words, but a Note after it turns the answer back
  // to not_sent and gives its first paragraph as last_note. A Note before the request does not
  // count. A sent entry wins only while the run is not yet marked sent and no reply follows it;
  // otherwise the request still gives asked. Quote marks are taken off the sent line.
  const Case cases[] = {
      {"no log", "review", "", K::not_sent},
      {"asked to send, nothing since", "review", title + entry("Note", "Draft ready") + send, K::asked, true},
      {"asked to set up, the person spoke again", "review", set_up + entry("You said", "thanks"), K::asked},
      {"asked to send, then the assistant could not", "review",
       send + entry("Note", "I could not open your mail.\n\nMore later.") + entry("You said", "ok"),
       K::not_sent, false, "I could not open your mail."},
      {"other words of the person are no request", "review", entry("You said", "Send it now please"),
       K::not_sent},
      {"a request quoted is the person's words still", "review",
       entry("You said", "> earlier\n" + std::string(kSetUpRequest)), K::asked},
      {"the assistant sent it", "review", send + entry("Sent to accountant", "> Sent from your mail."),
       K::kovrix_says_sent, false, std::nullopt, "Sent from your mail."},
      {"the run already says sent", "sent", send + entry("Sent to accountant", "> Sent."), K::asked, true},
      {"a reply after the sent entry", "review",
       set_up + entry("Sent to accountant", "x") + entry("Received by accountant", "> Got it"), K::asked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Whereabouts w = letter_whereabouts(c.status, c.log);
    EXPECT_EQ(w.kind, c.kind);
    EXPECT_EQ(w.send_for_me, c.send_for_me);
    EXPECT_EQ(w.last_note, c.last_note);
    EXPECT_EQ(w.line, c.line);
    if (c.kind == K::kovrix_says_sent) {
      EXPECT_EQ(w.at, "2026-06-02T10:00:00Z");
    }
  }

  // The review status alone opens the gate, so the panel exists for each of these logs and only
  // the sentence varies.
  const std::pair<std::string, std::string> lines[] = {
      {send, "I'm sending it now, and I'll mark it sent once it's in your Sent folder."},
      {set_up, "I'm setting it up in your mail. I'll stop before sending."},
      {send + entry("Sent to accountant", "x"),
       "I sent it. Mark it sent once you have seen it in your Sent folder."},
      {send + entry("Note", "No mail app"), "Not sent yet. My last word on it: No mail app"},
      {"", "Not sent yet."},
  };
  for (const auto& [log, line] : lines) {
    PeriodView v = view_with("review", 1, 0);
    fill_send_fields(v, log, {});
    ASSERT_TRUE(v.send);
    EXPECT_EQ(v.send->whereabouts_line, line);
  }
}

}  // namespace
}  // namespace tavrin::desktop::vault
