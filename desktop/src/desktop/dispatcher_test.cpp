/*
 * Sends calls through dispatch_command against small command tables and compares the exact
 * answers: argument errors, names no command has, direct and task runs, the limit of two threads
 * per kind, and a Reply answered twice. echo_table supplies commands that send back what they
 * read, and call turns the callback-style Reply into a returned value by waiting on a promise. The
 * handlers hold the run counter and the promises by reference or pointer, so these must outlive
 * every call that uses them.
 */
#include "desktop/dispatcher.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

using testing::RecordingShell;

using testing::Answer;

// A table of commands that echo what they read, one of them run as a task.
CommandTable echo_table(std::atomic<int>& runs, std::promise<std::thread::id>* task_thread = nullptr) {
  CommandTable table;
  // Reads slug, questionText and accept in that order, and the first one that fails decides the
  // error text: {"slug":5} is answered for slug although accept is missing too. `runs` goes up
  // only after all three reads, so an unchanged count shows that a reader threw.
  table["pair"] = {Runs::direct, [&runs](const CommandArgs& a, Shell&) -> CommandResult {
                     auto slug = a.text("slug");
                     auto note = a.text_opt("questionText");
                     auto accept = a.boolean("accept");
                     ++runs;
                     return "\"" + slug + "|" + note.value_or("-") + "|" + (accept ? "yes" : "no") + "\"";
                   }};
  // Has no required argument, so a payload that names no key still succeeds, with JSON null.
  table["all_optional"] = {Runs::direct, [&runs](const CommandArgs& a, Shell&) -> CommandResult {
                             auto locale = a.text_opt("locale");
                             ++runs;
                             return locale ? "\"" + *locale + "\"" : "null";
                           }};
  table["count"] = {Runs::direct, [](const CommandArgs& a, Shell&) -> CommandResult {
                      return std::to_string(a.unsigned_integer("elapsedSecs"));
                    }};
  table["refuse"] = {Runs::direct, [](const CommandArgs&, Shell&) -> CommandResult {
                       return std::unexpected("no vault here");
                     }};
  // A promise takes one value, so with `task_thread` given only one call per table may get past
  // the read of path; a second would make set_value throw. Reading path first means a call without
  // it leaves the promise untouched.
  table["slow"] = {Runs::task, [task_thread](const CommandArgs& a, Shell&) -> CommandResult {
                     auto path = a.text("path");
                     if (task_thread) task_thread->set_value(std::this_thread::get_id());
                     return "\"" + path + "\"";
                   }};
  return table;
}

// Makes one call and waits for its answer. The Reply writes to a promise on this stack frame,
// which is sound because got.get() does not return before the answer is set, even when a task sets
// it from another thread.
Answer call(const CommandTable& table, const std::string& name, const std::string& payload,
            bool bytes = false, bool* handled = nullptr) {
  RecordingShell shell;
  std::promise<Answer> answer;
  auto got = answer.get_future();
  Invocation inv{name, payload, bytes, Reply([&answer](bool ok, std::string text) {
                   answer.set_value({ok, text});
                 })};
  bool known = dispatch_command(table, shell, std::move(inv));
  if (handled) *handled = known;
  // An unknown name is dropped without using the Reply, so waiting on the future here would block
  // for good; the shell's text is built instead.
  if (!known) return {false, command_not_found_text(name)};
  return got.get();
}

TEST(Dispatcher, ReadsArgumentsAndAnswersWithTheFirstFailure) {
  std::atomic<int> runs = 0;
  auto table = echo_table(runs);
  const std::string pair_prefix = "invalid args `slug` for command `pair`: ";
  struct Case {
    const char* name;
    std::string payload;
    bool bytes;
    Answer answer;
  };
  // The cases fix which problem is reported and its wording. Keys match by exact case, so "Slug"
  // leaves slug missing. An array or a bare JSON string holds no named key: a required argument is
  // then missing, an optional one is none. 18446744073709551615 is 2^64 - 1, the largest u64, and
  // must come back digit for digit. 1.5 is refused for its type, -1 for its value.
  const Case cases[] = {
      {"pair", R"({"slug":"a","accept":true,"extra":[1]})", false, {true, R"("a|-|yes")"}},
      {"pair", R"({"slug":"a","questionText":null,"accept":false})", false, {true, R"("a|-|no")"}},
      {"pair", R"({"slug":"a","questionText":"why","accept":false})", false, {true, R"("a|why|no")"}},
      {"pair", R"({"accept":true})", false, {false, pair_prefix + "command pair missing required key slug"}},
      {"pair",
       R"({"slug":null,"accept":true})",
       false,
       {false, pair_prefix + "invalid type: null, expected a string"}},
      {"pair", R"({"slug":5})", false, {false, pair_prefix + "invalid type: integer `5`, expected a string"}},
      {"pair",
       R"({"slug":"a","accept":"yes"})",
       false,
       {false, "invalid args `accept` for command `pair`: invalid type: string \"yes\", expected a boolean"}},
      {"pair",
       R"({"Slug":"a","accept":true})",
       false,
       {false, pair_prefix + "command pair missing required key slug"}},
      {"pair", R"(["a", true])", false, {false, pair_prefix + "command pair missing required key slug"}},
      {"pair",
       "\x01\x02",
       true,
       {false,
        pair_prefix + "command pair expected a value for key slug but the IPC call used a bytes payload"}},
      {"all_optional", R"("just text")", false, {true, "null"}},
      {"all_optional", R"({"locale":"sv-SE"})", false, {true, R"("sv-SE")"}},
      {"count", R"({"elapsedSecs":18446744073709551615})", false, {true, "18446744073709551615"}},
      {"count",
       R"({"elapsedSecs":1.5})",
       false,
       {false,
        "invalid args `elapsedSecs` for command `count`: invalid type: floating point `1.5`, expected u64"}},
      {"count",
       R"({"elapsedSecs":-1})",
       false,
       {false, "invalid args `elapsedSecs` for command `count`: invalid value: integer `-1`, expected u64"}},
      {"refuse", "{}", false, {false, "no vault here"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(table, c.name, c.payload, c.bytes), c.answer) << c.name << " " << c.payload;
}

TEST(Dispatcher, HandlerDoesNotRunWhenAnArgumentFails) {
  std::atomic<int> runs = 0;
  auto table = echo_table(runs);
  // slug and questionText are read without trouble here; accept is the one that throws, just
  // before the count would go up.
  call(table, "pair", R"({"slug":"a"})");
  EXPECT_EQ(runs, 0);
  call(table, "pair", R"({"slug":"a","accept":true})");
  EXPECT_EQ(runs, 1);
}

TEST(Dispatcher, UnknownAndNearlyMatchingNamesAreNotHandled) {
  std::atomic<int> runs = 0;
  auto table = echo_table(runs);
  // Other case, a trailing blank, a prefix and the empty name each have to miss, since the lookup
  // is by the whole exact name.
  for (const char* name : {"nope", "Pair", "pair ", "pai", ""}) {
    // Starts as true so that the check below passes only if the call really wrote false.
    bool handled = true;
    EXPECT_EQ(call(table, name, "{}", false, &handled),
              (Answer{false, std::string("Command ") + name + " not found"}));
    EXPECT_FALSE(handled) << name;
  }
  EXPECT_EQ(runs, 0);
}

TEST(Dispatcher, TaskCommandsAnswerFromTheRuntime) {
  std::atomic<int> runs = 0;
  std::promise<std::thread::id> ran_on;
  auto table = echo_table(runs, &ran_on);
  EXPECT_EQ(call(table, "slow", R"({"path":"/v"})"), (Answer{true, R"("/v")"}));
  // The id was stored by the handler itself, so this shows that it ran on a thread other than the
  // one that dispatched it.
  EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
  EXPECT_EQ(
      call(table, "slow", R"({})"),
      (Answer{false, "invalid args `path` for command `slow`: command slow missing required key path"}));
}

// Four calls of a kind that blocks hold two threads at most; a quick command is answered while
// they wait, and the two held back run once the first ones end.
TEST(Dispatcher, ASlowKindNeverHoldsUpTheQuickOnes) {
  // `lock` guards `started` and `release`. The handlers refer to these locals from worker threads,
  // so the test collects all four held answers before it leaves.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> started;
  bool release = false;
  CommandTable table;
  table["hold"] = {Runs::task, [&](const CommandArgs& a, Shell&) -> CommandResult {
                     std::unique_lock g(lock);
                     started.push_back(a.text("n"));
                     changed.notify_all();
                     // The wait gives up `lock` while it blocks, which lets the second handler
                     // record its start; the predicate also covers a release that came before the
                     // wait.
                     changed.wait(g, [&] { return release; });
                     return std::string("null");
                   }};
  table["quick"] = {Runs::task, [](const CommandArgs&, Shell&) -> CommandResult { return std::string("1"); }};
  RecordingShell shell;
  std::vector<std::future<Answer>> held;
  // Each promise is shared with its Reply because the answer arrives long after this loop turn has
  // ended.
  for (int i = 0; i < 4; ++i) {
    auto answer = std::make_shared<std::promise<Answer>>();
    held.push_back(answer->get_future());
    dispatch_command(
        table, shell,
        {"hold", R"({"n":")" + std::to_string(i) + "\"}", false, Reply([answer](bool ok, std::string text) {
           answer->set_value({ok, text});
         })});
  }
  {
    // Both threads of the kind must be occupied before quick is sent, otherwise its answer would
    // prove nothing about waiting.
    std::unique_lock g(lock);
    changed.wait(g, [&] { return started.size() == 2; });
  }
  std::promise<Answer> quick;
  dispatch_command(table, shell, {"quick", "{}", false, Reply([&quick](bool ok, std::string text) {
                                    quick.set_value({ok, text});
                                  })});
  auto answered = quick.get_future();
  // The limit turns a quick command stuck behind the held ones into a failed check instead of an
  // endless wait.
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(answered.get(), (Answer{true, "1"}));
  {
    // Still two: calls 2 and 3 have not started, even though quick ran in the meantime. `release`
    // is set under the lock so that no waiter can miss it between its check and its sleep.
    std::lock_guard g(lock);
    EXPECT_EQ(started.size(), 2u);
    release = true;
  }
  changed.notify_all();
  // Once all four have answered, no handler appends to `started` any more, so it can be read below
  // without the lock.
  for (auto& f : held) EXPECT_EQ(f.get(), (Answer{true, "null"}));
  // The first two entries are calls 0 and 1 in either order, as tasks of a kind start by arrival;
  // the rest must be the two held back.
  std::vector<std::string> later(started.begin() + 2, started.end());
  std::ranges::sort(later);  // both may start at once, on two threads
  EXPECT_EQ(later, (std::vector<std::string>{"2", "3"}));
}

TEST(Dispatcher, TheFirstAnswerWins) {
  std::vector<Answer> seen;
  Reply reply([&seen](bool ok, std::string text) { seen.push_back({ok, text}); });
  // Copies of a Reply share one answer: after the copy has resolved, the reject through the
  // original is dropped and the callback is not run again.
  Reply copy = reply;
  copy.resolve_json("1");
  reply.reject("late");
  EXPECT_EQ(seen, (std::vector<Answer>{{true, "1"}}));
}

}  // namespace
}  // namespace tavrin::desktop
