/*
 * Runs the letter commands against a scratch vault and a canned HTTP server, and checks the answer
 * to the page, the exact posts and the app log. The first two tests cover the text helpers alone,
 * with no vault or service. The others use the LetterCommands fixture: a test sets up a service
 * with its replies, calls serve() so that the commands find its port, then calls commands by name.
 * The log belongs to the fixture's own data folder and gathers lines over a whole test, so its
 * expected contents list the commands that succeeded, in order.
 */
#include "letter_send/letter_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"
#include "desktop/daemon_http.h"
#include "desktop/test_support.h"
#include "testing/canned_http_server.h"

namespace tavrin::desktop::letter_send {
namespace {

namespace fs = std::filesystem;
using desktop::testing::Answer;
using desktop::testing::call_app_command;
using Service = ::tavrin::testing::CannedHttpServer;

TEST(LetterSend, TheMailLink) {
  struct Case {
    std::optional<std::string> to;
    std::string subject, plain, link;
  };
  // Covers the bracketed address, a "<" with no ">", brackets in the wrong order, two bracketed
  // addresses, a letter of white space only, and no "To" line. The dash in the first subject is
  // encoded as its three UTF-8 bytes, %E2%80%94, and a line break as %0A.
  const Case cases[] = {
      {" Ledger & Co <books@ledger.example> ", "May 2026 — The Household", "Dear Ledger,\n\nThe papers.",
       "mailto:books@ledger.example?subject=May%202026%20%E2%80%94%20The%20Household"
       "&body=Dear%20Ledger%2C%0A%0AThe%20papers."},
      {"a <b", "x", "", "mailto:a%20%3Cb?subject=x"},
      {"a > b <c", "x", "", "mailto:a%20%3E%20b%20%3Cc?subject=x"},
      {"Old <old@x> New < c+d@e.f >", "", "", "mailto:c%2Bd@e.f?subject="},
      {"~me@x", "a&b=c?", " \n\t", "mailto:~me@x?subject=a%26b%3Dc%3F"},
      {std::nullopt, "", " x ", "mailto:?subject=&body=%20x%20"},
  };
  for (const Case& c : cases) EXPECT_EQ(mail_link(c.to, c.subject, c.plain), c.link) << c.link;
}

TEST(LetterSend, WordsGoAheadsAndStatusReplies) {
  // A month is named without its year, while the quarter below keeps it. An empty recipient is
  // worded as the accountant.
  EXPECT_EQ(ask_if_arrived_words("", "2026-03"),
            "Ask the accountant whether March arrived: a short separate email asking just that. Stop before "
            "sending.");
  // The first 33 characters reach just past the label, to the "a" of "arrived".
  EXPECT_EQ(ask_if_arrived_words("Ledger & Co", "2026-Q1").substr(0, 33),
            "Ask Ledger & Co whether Q1 2026 a");

  // Only the first step is ready. The others are doing, done, failed, or carry no state, which
  // gives one refusal below for each.
  const std::string plan =
      "---\nx: y\n---\n## Upload · the portal · May files · ready\n> The files\n"
      "## Book · a call · doing\n## Email · the accountant · done\n## Call · the bank · failed\n"
      "## Book · a meeting\n";
  // The state is no part of the request: the heading ends in "ready", the go-ahead stops before
  // it.
  EXPECT_TRUE(go_ahead_is_waiting(plan, "Go ahead: Upload · the portal · May files"));
  for (const char* stale :
       {"Go ahead: Book · a call", "Go ahead: Email · the accountant", "Go ahead: Call · the bank",
        "Go ahead: Book · a meeting", "Go ahead: upload · the portal · May files",
        "Go ahead: Upload · the portal · May files ", ""})
    EXPECT_FALSE(go_ahead_is_waiting(plan, stale)) << stale;
  // Without a plan there is nothing to wait for.
  EXPECT_FALSE(go_ahead_is_waiting("", "Go ahead: Upload · the portal"));

  // Each reply is paired with its expected error, where no value means success. An ok that is
  // text, an error that is a number and a reply that is no object each lead to the fallback.
  const std::pair<std::string, std::optional<std::string>> replies[] = {
      {R"({"ok":true})", std::nullopt},
      {R"({"ok":"true"})", "fallback"},
      {R"({"ok":false,"error":"no run for period 2026-05"})", "no run for period 2026-05"},
      {R"({"ok":false})", "fallback"},
      {R"({"ok":false,"error":5})", "fallback"},
      {"[true]", "fallback"},
      {"not json", "fallback"},
      {"", "fallback"},
  };
  for (const auto& [reply, error] : replies) {
    const auto read = read_status_reply(reply, "fallback");
    // Turns the result into an optional error text, so success and failure are compared in one
    // expression.
    EXPECT_EQ(read ? std::nullopt : std::optional(read.error().to_string()), error) << reply;
  }
}

// A vault of its own whose port file names `service`.
class LetterCommands : public ::testing::Test {
 protected:
  LetterCommands()
      : home_("HOME", (scratch_.path() / "home").string()),
        data_("XDG_DATA_HOME", (scratch_.path() / "data").string()),
        vault_env_("QUOBEL_VAULT", vault().string()) {
    set_startup_vault(std::nullopt);
    fs::create_directories(period());
  }
  fs::path vault() const { return scratch_.path() / "vault"; }
  fs::path period() const { return vault() / "Notes/bookkeeping/household/2026-05"; }
  // Writes the port where the commands look for it, replacing what stood there. Call it again for
  // each new service, or the commands go on using the port of the one before.
  void serve(const Service& service) const {
    const fs::path port_file = *gui_vault_cache_dir(vault()) / "daemon.port";
    fs::create_directories(port_file.parent_path());
    std::ofstream(port_file) << service.port() << "\n";
  }
  // The text in extra is pasted in before the closing brace, so it has to begin with a comma.
  static Answer call(const std::string& name, const std::string& extra = "") {
    return call_app_command(name, R"({"books":"household","period":"2026-05")" + extra + "}");
  }
  static std::vector<std::string> letter_log() {
    std::vector<std::string> out;
    std::ifstream in(app_log_path());
    for (std::string line; std::getline(in, line);)
      if (auto at = line.find("[letter] "); at != std::string::npos) out.push_back(line.substr(at + 9));
    return out;
  }
  // Target and body of each request in the order received, so tests can check order as well as
  // content.
  static std::vector<std::pair<std::string, std::string>> posts(const Service& s) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : s.requests()) out.emplace_back(r.target, r.body);
    return out;
  }

  // Declared before the environment guards because their values are built from its path: members
  // are initialised in this order and destroyed in reverse, so the folder outlives the guards.
  desktop::testing::TempDir scratch_;
  desktop::testing::ScopedEnv home_, data_, vault_env_;
};

TEST_F(LetterCommands, WordsAreFiledThenTheRoundIsWoken) {
  // The one canned reply answers all six posts of this test.
  Service service({{200, R"({"ok":true})"}});
  serve(service);
  EXPECT_EQ(call("letter_send_for_me"), (Answer{true, "null"}));
  const std::string words = "Send the letter now, then check it is in my Sent folder and mark it sent.";
  // Two posts, the words first and the trigger second. The words go under "text" in the first and
  // under "note" in the second, and the members of each body are in alphabetical order.
  EXPECT_EQ(posts(service),
            (std::vector<std::pair<std::string, std::string>>{
                {"/period-close/run/correspondence",
                 R"({"books":"household","kind":"You said","period":"2026-05","text":")" + words + "\"}"},
                {"/dreamer/trigger", R"({"books":"household","cadence":"period-close","note":")" + words +
                                         R"(","period":"2026-05"})"}}));
  EXPECT_EQ(call("letter_set_up_in_mail"), (Answer{true, "null"}));
  // The requests add up over the test at two a command: entries 2 and 3 belong to this command, 4
  // and 5 to the next.
  EXPECT_EQ(
      posts(service)[2].second,
      R"({"books":"household","kind":"You said","period":"2026-05","text":"Set it up in my mail, and stop before sending."})");
  // No index: the view has no accountant, so the words name the accountant and the month.
  EXPECT_EQ(call("letter_ask_if_arrived"), (Answer{true, "null"}));
  EXPECT_EQ(
      posts(service)[5].second,
      R"({"books":"household","cadence":"period-close","note":"Ask the accountant whether May arrived: a short separate email asking just that. Stop before sending.","period":"2026-05"})");
  EXPECT_EQ(letter_log(), (std::vector<std::string>{"send it for me: books=household period=2026-05",
                                                    "set it up in my mail: books=household period=2026-05",
                                                    "ask if it arrived: books=household period=2026-05"}));
}

TEST_F(LetterCommands, AFailedPostEndsTheCommand) {
  {
    // The body "{}" holds no error text, so the page gets the general words for a failure.
    Service service({{500, "{}"}});
    serve(service);
    const Answer refused = call("letter_send_for_me");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "the service failed without saying why");
    // One request only: the failed filing kept the round from being woken.
    EXPECT_EQ(service.requests().size(), 1u);
  }
  {
    // The words are filed and the trigger fails. The command still fails, and the first post is
    // not taken back.
    Service service({{200, R"({"ok":true})"}, {500, "{}"}});
    serve(service);
    const Answer unwoken = call("letter_set_up_in_mail");
    EXPECT_EQ(unwoken.text, "the service failed without saying why");
    EXPECT_EQ(service.requests().size(), 2u);
  }
  // Neither command wrote to the log, not even the one whose words were filed.
  EXPECT_EQ(letter_log(), std::vector<std::string>{});
  // With the port file gone the command fails before it can reach a service.
  fs::remove(*gui_vault_cache_dir(vault()) / "daemon.port");
  EXPECT_EQ(call("letter_mark_sent"), (Answer{false, "no daemon port file"}));
}

TEST_F(LetterCommands, AGoAheadIsCheckedAgainstThePlan) {
  Service service({{200, R"({"ok":true})"}});
  serve(service);
  const std::string request = R"(,"request":"Go ahead: Upload · the portal")";
  // The period has no delivery.md yet, which reads as a plan without steps.
  EXPECT_EQ(call("letter_go_ahead", request), (Answer{false, std::string(kStepNoLongerWaiting)}));
  // The step exists with the same words but is already being done.
  std::ofstream(period() / "delivery.md") << "## Upload · the portal · doing\n";
  EXPECT_EQ(call("letter_go_ahead", request), (Answer{false, std::string(kStepNoLongerWaiting)}));
  // A refused go-ahead must not file the person's words either.
  EXPECT_TRUE(service.requests().empty());
  // The plan read beneath the vault only: a books value that leaves it is refused first.
  EXPECT_EQ(call_app_command("letter_go_ahead", R"({"books":"..","period":"2026-05","request":"x"})"),
            (Answer{false, R"(books ".." is not the name of a set of books)"}));

  // Opening the stream empties the file first, so the step now stands there once, as ready.
  std::ofstream(period() / "delivery.md") << "## Upload · the portal · ready\n";
  EXPECT_EQ(call("letter_go_ahead", request), (Answer{true, "null"}));
  // Both requests come from this last call, as the refusals before it posted nothing.
  ASSERT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(
      service.requests()[1].body,
      R"({"books":"household","cadence":"period-close","note":"Go ahead: Upload · the portal","period":"2026-05"})");
  // "go ahead" stands twice because the log's own label is followed by the request, which begins
  // with the same words.
  EXPECT_EQ(letter_log(), std::vector<std::string>{
                              "go ahead: Go ahead: Upload · the portal books=household period=2026-05"});
}

// A refusal in a reply of status 200 is a failure in the service's own words, wherever in the
// command's posts it comes: nothing after it is posted and no success is logged.
TEST_F(LetterCommands, TheServicesRefusalReachesThePage) {
  // A ready step lets letter_go_ahead pass its own check, so that the service's refusal is what
  // stops it.
  std::ofstream(period() / "delivery.md") << "## Upload · the portal · ready\n";
  const std::string refusal = R"({"error":"books \"household\" has no run for 2026-05","ok":false})";
  const std::string said = R"(books "household" has no run for 2026-05)";
  struct Case {
    std::string command, extra;
    std::vector<Service::Reply> replies;
    std::string shown;
    // How many requests the service must have seen: the refused one is the last.
    std::size_t posts;
  };
  // The refusal is placed at the first, second or third post in turn. steer_period is no command
  // of the letter table but is held to the same rule. A refusal with no error text, or an empty
  // one, shows the words of kRefusedUnsaid.
  const Case cases[] = {
      {"letter_mark_received", "", {{200, refusal}}, said, 1},
      {"letter_set_up_in_mail", "", {{200, refusal}}, said, 1},
      {"letter_send_for_me", "", {{200, R"({"ok":true})"}, {200, refusal}}, said, 2},
      {"letter_ask_if_arrived", "", {{200, refusal}}, said, 1},
      {"letter_go_ahead", R"(,"request":"Go ahead: Upload · the portal")", {{200, refusal}}, said, 1},
      {"steer_period", R"(,"text":"hurry up","status":"running")", {{200, refusal}}, said, 1},
      {"steer_period",
       R"(,"text":"hurry up","status":"running")",
       {{200, R"({"ok":true})"}, {200, R"({"ok":false})"}},
       std::string(kRefusedUnsaid),
       2},
      {"steer_period",
       R"(,"text":"hurry up")",
       {{200, R"({"ok":true})"}, {200, "{}"}, {200, refusal}},
       said,
       3},
      {"letter_mark_received", "", {{200, R"({"ok":false,"error":""})"}}, std::string(kRefusedUnsaid), 1},
  };
  for (const Case& c : cases) {
    Service service(c.replies);
    serve(service);
    EXPECT_EQ(call(c.command, c.extra), (Answer{false, c.shown})) << c.command;
    EXPECT_EQ(service.requests().size(), c.posts) << c.command;
  }
  // Checked once after the loop, since the log is shared by all the cases.
  EXPECT_EQ(letter_log(), std::vector<std::string>{});
  // What is not a verdict passes as the reply it is.
  for (const char* reply : {R"({"ok":"false"})", "[false]", "not json", R"({"error":"x"})"}) {
    // Only an object whose ok is the boolean false counts as a refusal for this command; an error
    // text without an ok does not.
    Service service({{200, reply}});
    serve(service);
    EXPECT_EQ(call("letter_mark_received"), (Answer{true, "null"})) << reply;
  }
}

TEST_F(LetterCommands, MarksReceivedSentAndFiled) {
  {
    // A reply that is not JSON is enough here, because the received mark asks for no verdict.
    Service service({{200, "whatever"}});
    serve(service);
    EXPECT_EQ(call("letter_mark_received"), (Answer{true, "null"}));
    EXPECT_EQ(
        posts(service)[0],
        (std::pair<std::string, std::string>{
            "/period-close/run/correspondence",
            R"({"books":"household","kind":"Received by accountant","period":"2026-05","text":"> Marked as received in the app."})"}));
  }
  // The same kind of reply fails a status post, which needs ok to be the boolean true; the words
  // depend on whether the reply has an error text.
  const std::pair<std::string, std::string> refusals[] = {
      {"not json", "could not mark it sent"},
      {R"({"ok":"true"})", "could not mark it sent"},
      {R"({"ok":false,"error":"no run"})", "no run"},
  };
  for (const auto& [reply, error] : refusals) {
    Service service({{200, reply}});
    serve(service);
    EXPECT_EQ(call("letter_mark_sent"), (Answer{false, error})) << reply;
  }
  {
    Service service({{200, R"({"ok":true})"}});
    serve(service);
    EXPECT_EQ(call("letter_mark_sent"), (Answer{true, "null"}));
    EXPECT_EQ(posts(service)[0].second, R"({"books":"household","period":"2026-05","status":"sent"})");
  }
  {
    Service service({{200, R"({"ok":false})"}});
    serve(service);
    EXPECT_EQ(call("letter_mark_filed", R"(,"activity":"Books closed")"),
              (Answer{false, "could not file it"}));
    // The favour ask is not sent when the filing was refused.
    EXPECT_EQ(service.requests().size(), 1u);
  }
  // 19 characters before the x's, 150 of them and 2 after make 171, well over the 120 the log
  // keeps.
  const std::string long_reply = R"({"ok":true,"note":")" + std::string(150, 'x') + "\"}";
  {
    Service service({{200, R"({"ok":true})"}, {200, long_reply}});
    serve(service);
    EXPECT_EQ(call("letter_mark_filed", R"(,"activity":"Books closed")"), (Answer{true, "null"}));
    // The status goes first, and the ask carries no books.
    EXPECT_EQ(posts(service),
              (std::vector<std::pair<std::string, std::string>>{
                  {"/period-close/run/status",
                   R"({"activity":"Books closed","books":"household","period":"2026-05","status":"done"})"},
                  {"/period-close/favour-ask", R"({"force":false,"period":"2026-05"})"}}));
  }
  {
    // The favour ask never fails the filing.
    Service service({{200, R"({"ok":true})"}, {500, "{}"}});
    serve(service);
    EXPECT_EQ(call("letter_mark_filed", R"(,"activity":"Books closed")"), (Answer{true, "null"}));
  }
  const auto log = letter_log();
  // One line for each of the four successful calls; the refused marks above left none.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "marked received: books=household period=2026-05");
  EXPECT_EQ(log[1], "marked sent: books=household period=2026-05");
  // The cut at 120 keeps the 19 opening characters and 101 of the x's.
  EXPECT_EQ(log[2], "filed: books=household period=2026-05; favour ask: " + long_reply.substr(0, 120));
  EXPECT_EQ(log[3],
            "filed: books=household period=2026-05; favour ask: the service failed without saying why");
}

TEST_F(LetterCommands, FilesAreRevealedOnlyFromTheirOwnFolder) {
  const Answer none{false, std::string(kNoFilesFolder)};
  EXPECT_EQ(call("letter_reveal_files"), none);
  // The name exists but is a plain file, which opening as a directory rejects.
  std::ofstream(period() / "attachments-to-send") << "a file, not a folder";
  EXPECT_EQ(call("letter_reveal_files"), none);
  // The name has to be free again, as creating the link fails where something already stands.
  fs::remove(period() / "attachments-to-send");
  // A link to a folder elsewhere is no folder of this period's files.
  fs::create_directories(scratch_.path() / "elsewhere");
  fs::create_directory_symlink(scratch_.path() / "elsewhere", period() / "attachments-to-send");
  EXPECT_EQ(call("letter_reveal_files"), none);
  // The arguments are refused before any folder is opened, so the answer speaks of the period and
  // not of a missing folder.
  EXPECT_EQ(call_app_command("letter_reveal_files", R"({"books":"household","period":"../../.."})"),
            (Answer{false, R"(period "../../.." is not a period)"}));
  // A slash in books would add a level to the path, so it is refused before the period is loaded.
  EXPECT_EQ(call_app_command("letter_open_in_mail", R"({"books":"a/b","period":"2026-05"})"),
            (Answer{false, R"(books "a/b" is not the name of a set of books)"}));
}

}  // namespace
}  // namespace tavrin::desktop::letter_send
