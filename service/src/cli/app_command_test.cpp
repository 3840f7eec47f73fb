// `app` against a vault of its own: the status record as printed, the start and its waits with
// a stand-in desktop program, and the first question answered through the set-up card.
#include "cli/app_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "codec/json_write.h"
#include "daemon/discovery/discovery.h"
#include "daemon/discovery/port_file.h"
#include "daemon/server/http_server.h"
#include "daemon/state.h"
#include "platform/fs_watch.h"
#include "services/agent_files/browser_handover.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "testing/temporaries.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;

namespace tavrin::cli {
namespace {

namespace fs = std::filesystem;

class AppCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dropped before the update so that it starts from this test's folders, and again afterwards
    // so that the next read sees the new vault path.
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_.string(); }));
    services::invalidate_app_config_cache();
    fs::create_directories(vault_ / "Registry");
    // The folder starts out empty, so no desktop program is found until stand_in_app() puts one
    // there.
    lookout_.service_folder = scratch_ / "bin";
    // With a step of 50 ms this leaves room for about six looks before a start gives up.
    lookout_.limit = std::chrono::milliseconds(300);
    lookout_.step = std::chrono::milliseconds(50);
    fs::create_directories(lookout_.service_folder);
  }
  void TearDown() override {
    // The servers run on rt_, so they are stopped here, while the runtime still exists; members
    // are destroyed only after TearDown.
    for (auto& task : tasks_) task->abort();
    services::invalidate_app_config_cache();
  }

  // Returns the path so that tests can compare it with the one the command prints. A second call
  // with the same folder replaces the card.
  fs::path card(std::string_view text, const std::string& folder = "acme") {
    fs::path path = vault_ / "Registry" / folder / "questions" / "setup-business.md";
    testing::write_file(path, text);
    return path;
  }
  // A desktop program that only leaves a mark that it ran.
  fs::path stand_in_app() {
    fs::path app = lookout_.service_folder / "quobel";
    // The shell's no-op with a redirect creates an empty file, which is all the mark has to be.
    testing::write_file(app, "#!/bin/sh\n: > '" + (scratch_ / "started").string() + "'\n");
    // The script is started as a program, so it needs the execute bit.
    fs::permissions(app, fs::perms::owner_all);
    return app;
  }
  // Waits for the mark to appear: the folder is watched before it is looked at, so a mark made
  // meanwhile is seen either way.
  bool app_ran() const {
    auto watches = platform::FolderWatches::open();
    if (!watches || !(*watches)->add(scratch_.path(),
                                     platform::FolderWatches::created | platform::FolderWatches::moved_in))
      return false;
    // This limit is separate from lookout_.limit: the program is started detached and may run only
    // after `app start` has returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(scratch_ / "started")) {
      // Recomputed on each pass, so events for other entries in the folder cannot stretch the
      // total wait. The cast cuts toward zero: 0.4 ms left counts as 0 and ends the wait.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      (void)(*watches)->wait(left);
    }
    return true;
  }
  // A loopback service whose /status says it serves this vault, named in daemon.port.
  std::uint16_t serve_this_vault() {
    daemon::DaemonStatus status;
    status.version = "0.2.2";
    status.pid = 7;
    status.vault_path = vault_.string();
    auto router = std::make_shared<daemon::server::Router>();
    // The body is built once and captured by value, because the handler runs after this function
    // and its `status` are gone.
    router->get("/status", daemon::server::open_to_rounds("a test route"),
                [body = daemon::write_daemon_status(status)](
                    std::shared_ptr<daemon::DaemonState>,
                    daemon::server::HttpRequest) -> boost::asio::awaitable<daemon::server::HttpResponse> {
                  daemon::server::HttpResponse r;
                  r.status = 200;
                  r.headers = {{"Content-Type", "application/json"}};
                  r.body = body;
                  co_return r;
                });
    // Port 0 lets the system pick a free port; served->port is the one really bound.
    auto served = daemon::server::serve_router(rt_.io(), router, daemon::daemon_state_new(), 0);
    EXPECT_TRUE(served);
    tasks_.push_back(served->task);
    // Written once the server has its port, so whoever reads the file finds a service behind it.
    EXPECT_TRUE(daemon::write_daemon_port_file(served->port));
    return served->port;
  }
  // Blocks the test thread until the action ends. The temporary App lives until then, which the
  // coroutine needs because it takes the command by reference.
  Result<AppCommandOutput> run(std::string action, std::optional<std::string> arg = std::nullopt) {
    return utils::block_on(rt_, run_app_action(App{std::move(action), std::move(arg)}, lookout_));
  }
  // An unexpected success comes back as text too, so a failed comparison shows what was printed.
  std::string error_of(std::string action, std::optional<std::string> arg = std::nullopt) {
    auto out = run(std::move(action), std::move(arg));
    return out ? "no error: " + out->out : out.error().to_string();
  }

  // The order of these members matters: folders_ and vault_ are built from scratch_, and tasks_,
  // declared after rt_, is destroyed before it.
  testing::TempDir scratch_{"app-command"};
  utils::ScopedServiceFolders folders_{
      testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  fs::path vault_ = scratch_ / "vault";
  AppLookout lookout_;
  utils::Runtime rt_{2};
  std::vector<std::shared_ptr<daemon::server::ServerTask>> tasks_;
};

TEST_F(AppCommandTest, StatusPrintsEveryKeyInOrder) {
  fs::path open =
      card("---\nstatus: open\nquestion: \"What do you do?\"\nnote: \"\"\n---\n## Question\n\nTell me.\n");
  // `status` takes no argument, and a surplus one changes nothing. The card's empty note is
  // expected as null, and its prompt is the text below the Question heading.
  auto out = run("status", "ignored");
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(out->out,
            "{\n"
            "  \"app\": \"Quobel\",\n"
            "  \"app_path\": null,\n"
            "  \"running\": false,\n"
            "  \"port\": null,\n"
            "  \"vault\": \"" +
                vault_.string() +
                "\",\n"
                "  \"vault_exists\": true,\n"
                "  \"first_run\": {\n"
                "    \"state\": \"waiting\",\n"
                "    \"question\": \"What do you do?\",\n"
                "    \"note\": null,\n"
                "    \"prompt\": \"Tell me.\",\n"
                "    \"card\": \"" +
                open.string() +
                "\"\n"
                "  },\n"
                "  \"consent\": \"pending\"\n"
                "}\n");

  // The gate's answer, the desktop program found beside the service, and a service of this vault.
  testing::write_file(services::browser_handover_path(vault_), R"({"acceptedAt": "2026-01-01T10:00:00Z"})");
  const fs::path app = stand_in_app();
  const std::uint16_t port = serve_this_vault();
  // This blocks the test thread on the port lookup, so the server has to answer from the runtime's
  // threads meanwhile.
  AppStatus status = app_status(lookout_);
  EXPECT_EQ(status.consent, "answered");
  EXPECT_EQ(status.app_path, app.string());
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.port, port);

  // Declined or malformed acceptance records leave consent pending.
  testing::write_file(services::browser_handover_path(vault_), R"({"declined": true})");
  EXPECT_EQ(app_status(lookout_).consent, "pending");
}

TEST_F(AppCommandTest, StatusWithoutAnyVault) {
  // The config folder named here has no config and the home folder is unset, so neither source can
  // supply a vault path.
  utils::ServiceFolders homeless =
      testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "none");
  homeless.home.reset();
  utils::ScopedServiceFolders scoped(homeless);
  // Without this, the vault path stored by SetUp could still be served from the cache.
  services::invalidate_app_config_cache();
  AppStatus status = app_status(AppLookout{});
  EXPECT_EQ(
      codec::to_json_text(status),
      R"({"app":"Quobel","app_path":null,"running":false,"port":null,"vault":null,"vault_exists":false,)"
      R"("first_run":{"state":"not_started"},"consent":"pending"})");

  // The home folder stands in for the vault; a name that is not UTF-8 prints with replacements.
  utils::ServiceFolders odd_home = homeless;
  // The byte 0xFF never occurs in UTF-8. It is expected as U+FFFD, the three bytes EF BF BD, so
  // the output stays valid JSON text.
  odd_home.home = scratch_ / "h\xff";
  utils::ScopedServiceFolders odd(odd_home);
  const std::string printed = app_status_json(app_status(AppLookout{}));
  EXPECT_THAT(printed,
              HasSubstr("\"vault\": \"" + (scratch_ / "h\xef\xbf\xbd" / "Quobel").string() + "\",\n"))
      << printed;
  EXPECT_THAT(printed, HasSubstr("\"vault_exists\": false,\n"));
  services::invalidate_app_config_cache();
}

TEST_F(AppCommandTest, StartWaitsForTheAppAndGivesUp) {
  // Nothing beside the service: the install text, and nothing started.
  EXPECT_EQ(
      error_of("start"),
      "Quobel is not installed where this command can find it. Install it from https://quobel.app and try "
      "again.");

  // A program that never brings a service up: the status, then the line on stderr and exit 2.
  stand_in_app();
  // Giving up is a successful result with exit code 2, not an error, so the status is still there
  // to print.
  auto given_up = run("start");
  ASSERT_TRUE(given_up) << given_up.error().to_string();
  EXPECT_TRUE(app_ran());
  EXPECT_EQ(given_up->exit_code, 2);
  // The wording is fixed: it names two minutes although this run waited only 300 ms.
  EXPECT_EQ(given_up->err,
            "Quobel did not become ready within two minutes. Open it and look at its window.\n");
  EXPECT_TRUE(given_up->out.starts_with("{\n  \"app\": \"Quobel\",\n  \"app_path\": \"")) << given_up->out;

  // The first question showing is ready enough, before any service answers.
  fs::remove(scratch_ / "started");
  card("---\nstatus: open\n---\n");
  // With so long a limit, an early return with exit code 0 must come from the card and not from
  // running out of time.
  lookout_.limit = std::chrono::minutes(5);
  auto waiting = run("start");
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(app_ran());
  EXPECT_EQ(waiting->exit_code, 0);
  EXPECT_EQ(waiting->err, "");
  EXPECT_THAT(waiting->out, HasSubstr("\"state\": \"waiting\"")) << waiting->out;

  // A service already answering: its status at once, and nothing is started.
  fs::remove(scratch_ / "started");
  const std::uint16_t port = serve_this_vault();
  auto running = run("start");
  ASSERT_TRUE(running);
  EXPECT_EQ(running->exit_code, 0);
  EXPECT_THAT(running->out, HasSubstr("\"port\": " + std::to_string(port) + ",\n")) << running->out;
  // Looked at directly, since app_ran() would wait its full 20 seconds for a mark that should not
  // come.
  EXPECT_FALSE(fs::exists(scratch_ / "started"));
}

TEST_F(AppCommandTest, FirstAnswerRefusals) {
  // A plain open of a FIFO for reading blocks until a writer comes. None does here, so a command
  // that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((scratch_ / "fifo").c_str(), 0600), 0);
  testing::write_file(scratch_ / "blank.md", " \n\t\n");
  // Written twice into the card, it would push the card past what the set-up reader takes.
  testing::write_file(scratch_ / "huge.md", std::string(300 * 1024, 'a'));
  const std::string give = "Give the answer: `app first-answer @answer.md` or the text itself.";
  const std::string not_yet =
      "Quobel's first question is not showing yet. Run `app start`, then answer when `app status` shows it.";
  const std::string done =
      "Quobel's first run is already done, so there is no first question to answer. Hand the request to the "
      "app "
      "instead.";
  struct Case {
    std::optional<std::string> card;
    std::optional<std::string> arg;
    std::string want;  // the error text, or its beginning when it ends in "…"
  };
  // The first case has neither card nor argument and expects the usage text, so the argument is
  // judged before the card. A blank argument counts as none, while a blank file is an empty
  // answer. A card without a status field counts as done.
  const Case cases[] = {
      {std::nullopt, std::nullopt, give},
      {"---\nstatus: open\n---\n", "  \n ", give},
      {"---\nstatus: open\n---\n", "@" + (scratch_ / "missing.md").string(),
       "Failed to read " + (scratch_ / "missing.md").string() + ": No such file or directory (os error 2)"},
      {"---\nstatus: open\n---\n", "@" + (scratch_ / "fifo").string(),
       "Failed to read " + (scratch_ / "fifo").string() + ": …"},
      {"---\nstatus: open\n---\n", "@" + (scratch_ / "blank.md").string(), "The answer is empty."},
      {"---\nstatus: open\n---\n", "@" + (scratch_ / "huge.md").string(),
       "Failed to read " + (scratch_ / "huge.md").string() + ": …"},
      {std::nullopt, "x", not_yet},
      {"---\nstatus: answered\n---\n", "x", done},
      {"no status field at all\n", "x", done},
      {"---\nstatus: dismissed\n---\n", "x", done},
  };
  for (const auto& c : cases) {
    // Removes the previous case's card, so that a case without one really has none.
    fs::remove_all(vault_ / "Registry");
    fs::create_directories(vault_ / "Registry");
    if (c.card) card(*c.card);
    const std::string got = error_of("first-answer", c.arg);
    // The ellipsis takes three bytes in UTF-8, hence the 3 cut off before comparing beginnings.
    if (c.want.ends_with("…"))
      EXPECT_TRUE(got.starts_with(c.want.substr(0, c.want.size() - 3))) << got;
    else
      EXPECT_EQ(got, c.want) << c.arg.value_or("(none)");
  }
  EXPECT_EQ(error_of("restart"),
            "No `app restart`. Use `app status`, `app start` or `app first-answer @FILE`.");
}

TEST_F(AppCommandTest, FirstAnswerWritesThePersonsWordsIntoTheCard) {
  fs::path open = card("---\nstatus: open\nquestion: \"What do you do?\"\n---\n## Question\n\nTell me.\n");
  // The blank lines and the indent are there to be trimmed: only "We bake bread." may reach the
  // card.
  testing::write_file(scratch_ / "answer.md", "\n  We bake bread.\n\n");
  auto answered = run("first-answer", "@" + (scratch_ / "answer.md").string());
  ASSERT_TRUE(answered) << answered.error().to_string();
  EXPECT_EQ(answered->out, "Answered Quobel's first question.\n  file: " + open.string() + "\n");

  const std::string text = testing::read_file(open);
  // "answered_at: " is 13 characters long, so this is where the time itself begins.
  const auto at_start = text.find("answered_at: ") + 13;
  const std::string at = text.substr(at_start, text.find('\n', at_start) - at_start);
  // The time is read back from the card because the clock sets it. Using it in both places also
  // checks that the front matter and the heading carry the same one.
  EXPECT_EQ(text,
            "---\nstatus: answered\nquestion: \"What do you do?\"\nanswered_by: user\nanswered_at: " + at +
                "\nanswer: \"We bake bread.\"\nanswered_via: terminal\n---\n## Question\n\nTell me.\n\n"
                "## Answer (" +
                at + ")\n\nWe bake bread.\n");
  // The date fills indexes 0 to 9, so 'T' stands at 10. A time such as 2026-01-01T10:00:00+01:00
  // has 25 characters.
  EXPECT_TRUE(at.size() >= 25 && at[10] == 'T') << at;  // a local RFC 3339 time with its offset
  EXPECT_EQ(::tavrin::testing::left_over_temporaries(open.parent_path()), std::vector<std::string>{});
  EXPECT_TRUE(app_status(lookout_).first_run == FirstRunState{first_run::Answered{open.string()}});

  // The first answer changed the card's status, so a second one is refused and does not overwrite
  // it.
  EXPECT_TRUE(error_of("first-answer", "Again").starts_with("Quobel's first run is already done"));
}

TEST_F(AppCommandTest, FirstAnswerNeverWritesThroughALinkOutOfTheVault) {
  const std::string outside = "---\nstatus: open\n---\nkept\n";
  testing::write_file(scratch_ / "elsewhere.md", outside);
  fs::create_directories(vault_ / "Registry" / "acme" / "questions");
  // The card's path lies inside the vault and its status is open, so only following the link shows
  // that the file is elsewhere.
  fs::create_symlink(scratch_ / "elsewhere.md",
                     vault_ / "Registry" / "acme" / "questions" / "setup-business.md");
  EXPECT_TRUE(
      error_of("first-answer", "Yes").ends_with("lies outside the vault, so it is not answered here."));
  // Unchanged content shows that the refusal came before any write.
  EXPECT_EQ(testing::read_file(scratch_ / "elsewhere.md"), outside);
}

}  // namespace
}  // namespace tavrin::cli
