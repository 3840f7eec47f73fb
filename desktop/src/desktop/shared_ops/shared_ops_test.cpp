/*
 * Tests the shared operations, the pane link finder and the index walks, partly by direct calls
 * and partly through call_app_command, which shows the text a page would receive. The link cases
 * run from one table, while the file and index tests build their own scratch folder or vault.
 * Addresses given to the opener are all ones it must refuse, so a passing run starts no browser or
 * mail program.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/command_table.h"
#include "desktop/command_test_support.h"
#include "desktop/shared_ops/pane_link.h"
#include "desktop/shared_ops/shared_ops.h"
#include "desktop/shared_ops/walks.h"
#include "desktop/test_support.h"
#include "vault/test_index.h"

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using testing::Answer;

// Passed to pane_link by the table below, so those cases do not depend on what
// claude_sign_in_host() answers.
constexpr std::string_view kHost = "claude.ai";

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in PaneLink's own
// namespace. Inside the unnamed namespace it would not be found and a failure would print raw
// bytes, which is why that namespace is closed before it and opened again after.
void PrintTo(const PaneLink& link, std::ostream* os) {
  *os << "{latest " << link.latest << ", sign_in " << link.sign_in.value_or("none") << "}";
}

namespace {

// Two answers are checked for each tail: the last link of any kind, and the last one whose host is
// kHost and whose path begins with /cai/oauth/authorize. They may be the same link, and the second
// may be absent while the first is there.
TEST(PaneLink, FindsTheLatestLinkAndTheLatestSignInLinkInTerminalOutput) {
  const std::string authorize = "https://claude.ai/cai/oauth/authorize?client=x&state=y";
  struct Case {
    std::string label, tail;
    std::optional<PaneLink> expected;
  };
  const std::vector<Case> cases = {
      {"no link", "Signing in\x1b[0m...\r\n$ ", std::nullopt},
      {"only the scheme", "see https:// and https://?x", std::nullopt},
      {"coloured sign-in line, then a help link with \").\"",
       "\x1b[1;34mOpen \x1b[4m" + authorize + "\x1b[24m\x1b[0m\r\nHelp: (https://example.org/help).\r\n",
       PaneLink{"https://example.org/help", authorize}},
      {"quotes and angle brackets end a link",
       "href=\"https://example.org/a\"><https://example.org/b> 'https://example.org/c'",
       PaneLink{"https://example.org/c", std::nullopt}},
      // ">" ends no link, it is only dropped at a link's end.
      {"a link running into the next", "https://example.org/b>'https://example.org/c'",
       PaneLink{"https://example.org/b>'https://example.org/c", std::nullopt}},
      {"trailing punctuation runs", "go to https://example.org/x?!;:]}>, now",
       PaneLink{"https://example.org/x", std::nullopt}},
      // The terminal drew the rest on the next line: it does not join the link.
      {"a cursor move to the next line ends the link", "https://example.org/a\x1b[5;1Hbcd",
       PaneLink{"https://example.org/a", std::nullopt}},
      {"a colour change inside a link keeps it whole", "https://exa\x1b[31mmple.org/\x1b[0mx y",
       PaneLink{"https://example.org/x", std::nullopt}},
      {"no-break space ends it", "https://example.org/a\xc2\xa0tail",
       PaneLink{"https://example.org/a", std::nullopt}},
      {"sign-in link first, another after it", authorize + "\nhttps://example.org/other",
       PaneLink{"https://example.org/other", authorize}},
      {"host in capitals with a trailing dot", "https://Claude.AI./cai/oauth/authorize",
       PaneLink{"https://Claude.AI./cai/oauth/authorize", "https://Claude.AI./cai/oauth/authorize"}},
      {"look-alike hosts",
       "https://claude.ai.example.net/cai/oauth/authorize https://claude.ai@evil.example/cai/oauth/authorize",
       PaneLink{"https://claude.ai@evil.example/cai/oauth/authorize", std::nullopt}},
      {"path shorter than the prefix", "https://claude.ai/cai/oauth/authoriz",
       PaneLink{"https://claude.ai/cai/oauth/authoriz", std::nullopt}},
      {"path in another case", "https://claude.ai/CAI/oauth/authorize",
       PaneLink{"https://claude.ai/CAI/oauth/authorize", std::nullopt}},
      {"the prefix only inside the query", "https://claude.ai?next=/cai/oauth/authorize",
       PaneLink{"https://claude.ai?next=/cai/oauth/authorize", std::nullopt}},
      {"no path", "https://claude.ai", PaneLink{"https://claude.ai", std::nullopt}},
      {"the last link that passes is the sign-in one",
       authorize + " https://claude.ai/cai/oauth/authorize2 https://claude.ai/cai/oauth",
       PaneLink{"https://claude.ai/cai/oauth", "https://claude.ai/cai/oauth/authorize2"}},
  };
  // The label is streamed because every case fails at this same line.
  for (const Case& c : cases) EXPECT_EQ(pane_link(c.tail, kHost), c.expected) << c.label;
}

TEST(PaneLink, AnswersThePageAsJsonAndNullWithoutALink) {
  // The command passes no host of its own, so the sign-in link is built from claude_sign_in_host()
  // to match the default.
  const std::string tail = "\x1b[32mhttps://" + std::string(claude_sign_in_host()) +
                           "/cai/oauth/authorize?client=x\x1b[0m\r\n" + "https://example.org/help).";
  const Answer found = testing::call_app_command("pane_link", nlohmann::json{{"tail", tail}}.dump());
  ASSERT_TRUE(found.ok) << found.text;
  // Compared as exact text, which also pins the member order and the absence of spaces.
  EXPECT_EQ(found.text, R"({"latest":"https://example.org/help","sign_in":"https://)" +
                            std::string(claude_sign_in_host()) + R"(/cai/oauth/authorize?client=x"})");
  // Finding no link is answered with null, whereas leaving out the tail is an error.
  EXPECT_EQ(testing::call_app_command("pane_link", R"({"tail":"plain words"})").text, "null");
  EXPECT_FALSE(testing::call_app_command("pane_link", "{}").ok);
}

TEST(OpenUrlInBrowser, RefusesAnythingButWebAndMailAddressesWithTheCallersWords) {
  // The last address has an accepted scheme and is refused for its carriage return and line feed.
  for (const char* url :
       {"file:///etc/passwd", "javascript:x", "/etc/passwd", "", "https://example.org/\r\nx"}) {
    auto error = open_url_in_browser(url);
    // ASSERT, not EXPECT: the next line dereferences the optional.
    ASSERT_TRUE(error) << url;
    EXPECT_TRUE(error->starts_with("could not open your mail app: ")) << *error;
  }
  EXPECT_EQ(open_url_in_browser("file:///etc/passwd"),
            "could not open your mail app: only web and mail addresses can be opened");
  // A web address the review window lets through still meets the helper's own refusal.
  EXPECT_EQ(testing::call_app_command("review_open_web", R"({"url":"https://example.org/\nx"})"),
            (Answer{false, "could not open your mail app: the address holds a control character"}));
}

TEST(ShellTextFromJson, FillsTheKeysWordsFromItsArguments) {
  const decisions::UiLocale en;
  auto parse = [](std::string_view text) { return nlohmann::ordered_json::parse(text); };
  // The key is the same here and in the next check; only count differs, and 1 picks the singular
  // words while 4 picks the plural.
  EXPECT_EQ(shell_text_from_json(
                parse(R"({"key":"menu_vault_open_questions","args":{"name":"Home","count":1}})"), "key", en),
            "Home — 1 open question");
  EXPECT_EQ(shell_text_from_json(
                parse(R"({"key":"menu_vault_open_questions","args":{"name":"Home","count":4}})"), "key", en),
            "Home — 4 open questions");
  // This names the singular key directly. A null count is no number, so it picks no form and is
  // filled in as the text "null", just as true becomes "true".
  EXPECT_EQ(
      shell_text_from_json(
          parse(R"({"key":"menu_vault_open_questions_one","args":{"name":true,"count":null}})"), "key", en),
      "true — null open question");
  // The member must be a string naming a key that exists; args that are not an object give none.
  EXPECT_EQ(shell_text_from_json(parse(R"({"key":7})"), "key", en), std::nullopt);
  // The object does have a "key" member, but the caller asks for "stage_key", so nothing is found.
  EXPECT_EQ(shell_text_from_json(parse(R"({"key":"menu_vault_open_questions_one"})"), "stage_key", en),
            std::nullopt);
  EXPECT_EQ(shell_text_from_json(parse(R"({"key":"no_such_key_anywhere"})"), "key", en), std::nullopt);
  // The key exists, so words still come back, with their placeholders left unfilled.
  EXPECT_EQ(shell_text_from_json(parse(R"({"key":"menu_vault_open_questions_one","args":["x"]})"), "key", en),
            "{name} — {count} open question");
  // The names are deliberately out of alphabetical order: a plain nlohmann::json would sort them
  // to a, f, m, z and fail here.
  EXPECT_EQ(json_args_as_texts(parse(R"({"z":"a b","a":1.5,"m":{"x":[1]},"f":false})")),
            (std::vector<decisions::PlaceholderPair>{
                {"z", "a b"}, {"a", "1.5"}, {"m", R"({"x":[1]})"}, {"f", "false"}}));
}

TEST(FolderFilesSize, AddsTheDirectFilesOnly) {
  testing::TempDir dir;
  EXPECT_EQ(folder_files_size(dir.path() / "missing"), 0u);
  const fs::path models = dir.path() / "models";
  fs::create_directories(models / "sub");
  // Each stream is a temporary destroyed at the end of its statement, so the bytes are on file
  // before the folder is measured.
  std::ofstream(models / "a.bin") << std::string(1000, 'a');
  std::ofstream(models / "b.bin") << std::string(24, 'b');
  std::ofstream(models / "sub" / "deep.bin") << std::string(5000, 'c');
  std::ofstream(dir.path() / "outside.bin") << std::string(7000, 'd');
  // The target lies outside the folder, so following the link would add 7000 bytes.
  fs::create_symlink(dir.path() / "outside.bin", models / "link.bin");
  // A named pipe is neither a folder, a link nor a regular file, and must add nothing.
  ASSERT_EQ(::mkfifo((models / "pipe").c_str(), 0600), 0);
  // 1000 + 24 = 1024. Counting deep.bin as well would give 6024, and following the link 8024.
  EXPECT_EQ(folder_files_size(models), 1024u);
  // A link in the folder's place is not followed.
  fs::create_directory_symlink(models, dir.path() / "linked");
  EXPECT_EQ(folder_files_size(dir.path() / "linked"), 0u);
  // A regular file in the folder's place has no entries to add, whatever its own size.
  EXPECT_EQ(folder_files_size(models / "a.bin"), 0u);
}

TEST(IndexWalks, DonePeriodsBooksRunsAndCandidateLines) {
  vault::testing::ScratchVault s;
  // Asked before make_index has run: without an index the walk yields nothing and does not fail.
  EXPECT_TRUE(next_done_period(s.vault(), {"household"}).empty());
  // Of the five household rows only 2026-03 can pass: the others have a capitalised status, a
  // blank or NULL period, or a NULL status.
  s.make_index(
      "INSERT INTO period_close_runs (books, period, status, updated_at) VALUES"
      " ('household', '2026-03', 'done', NULL),"
      " ('household', '2026-04', 'Done', NULL),"
      " ('household', '   ', 'done', NULL),"
      " ('household', NULL, 'done', NULL),"
      " ('household', '2026-05', NULL, NULL),"
      " ('shop', '2026-02', 'done', NULL),"
      " ('shop', '2026-06', 'sending', NULL);");
  // The result follows the order of the names asked for, so shop's period comes first; a name
  // without runs adds nothing.
  EXPECT_EQ(next_done_period(s.vault(), {"shop", "household", "nobody"}),
            (std::vector<std::string>{"2026-02", "2026-03"}));
  const auto runs = next_books_run(s.vault(), {"shop", "nobody"});
  // Stops the test before runs[0] and runs[1] are read from a shorter vector. Both shop runs
  // count, since this walk does not filter by status.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, "shop");
  EXPECT_EQ(runs[0].second.period, "2026-02");
  EXPECT_EQ(runs[1].second.status, "sending");

  std::vector<vault::PeriodLine> lines(4);
  lines[0].line_key = "rent", lines[0].status = "candidate", lines[0].date = "2026-05-01",
  lines[0].receipt_path = "r.pdf";
  lines[1].line_key = "fuel", lines[1].status = "Candidate";
  // The status is left unset, so this line must be skipped, like the capitalised one before it.
  lines[2].line_key = "gift";
  lines[3].line_key = "bakery", lines[3].status = "candidate", lines[3].photo_uuid = "P1",
  lines[3].source = "Gmail";
  // Fields follow CandidateLine's declaration: key, date, source, receipt path, photo id.
  EXPECT_EQ(next_candidate_line(lines),
            (std::vector<CandidateLine>{{"rent", "2026-05-01", std::nullopt, "r.pdf", std::nullopt},
                                        {"bakery", std::nullopt, "Gmail", std::nullopt, "P1"}}));
}

}  // namespace
}  // namespace tavrin::desktop
