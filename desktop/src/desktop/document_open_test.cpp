#include "desktop/document_open.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/app_log.h"
#include "desktop/command_test_support.h"
#include "desktop/test_support.h"
#include "testing/stand_in.h"
#include "vault/test_index.h"

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::Answer;

// The argument lists the stand-in xdg-open was started with, once there are `count` of them.
std::vector<json> handed_over(const fs::path& record, std::size_t count) {
  // Polls every 50 ms for up to 60 seconds. When time runs out it returns what is there, so the
  // caller's comparison fails instead of the test hanging. More than `count` lines are returned as
  // they are, which lets a comparison of the whole list catch an unwanted start.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    std::vector<json> lines;
    std::istringstream in(testing::read_all(record));
    for (std::string l; std::getline(in, l);) lines.push_back(json::parse(l));
    if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A vault with an index, HOME beside it, and the stand-in xdg-open alone on PATH and in the
// program folders (with the python3 it runs on), so the real one is never started.
struct DocumentVault {
  // The order of these members matters: `root` is taken from `s`, `record` from `root`, and the
  // environment values from all three, and members are initialized in the order they are declared.
  vault::testing::ScratchVault s;
  fs::path root = s.vault().parent_path();
  fs::path record = root / "xdg-open.jsonl";
  testing::ScopedEnv vault_env{"QUOBEL_VAULT", s.vault().string()};
  testing::ScopedEnv home_env{"HOME", (root / "home").string()};
  testing::ScopedEnv record_env{"FAKE_XDG_OPEN_RECORD", record.string()};
  testing::ScopedEnv path_env{"PATH", (root / "bin").string()};
  // Where the app takes xdg-open from (never PATH).
  testing::ScopedEnv programs_env{"QUOBEL_PROGRAM_DIRS", (root / "bin").string()};
  DocumentVault() {
    fs::create_directories(root / "bin");
    tavrin::testing::install_stand_in(fs::path(QUOBEL_SOURCE_DIR) / "tests/common/fakes/fake_xdg_open.py",
                                      root / "bin/xdg-open");
    fs::create_symlink("/usr/bin/python3", root / "bin/python3");
  }
};

TEST(DocumentOpen, OpensTheLocatedDocumentAsOneArgument) {
  DocumentVault v;
  const fs::path period = v.s.vault() / "Notes/bookkeeping/household/2026-05";
  const fs::path staged = "Notes/bookkeeping/household/2026-05/attachments-to-send";
  v.s.write(staged / "bill.pdf", "%PDF");
  // This file exists, as does the one with a line break in its name, so their refusals below
  // cannot be put down to a missing file.
  v.s.write(staged / "setup.exe", "MZ");
  v.s.write(staged / "a\nb.pdf", "%PDF");
  v.s.write(staged / "50% \"final\".pdf", "%PDF");
  v.s.write("Notes/bookkeeping/household/2026-05/Scans & Co/lunch receipt.pdf", "%PDF");
  fs::create_directories(v.root / "elsewhere");
  std::ofstream(v.root / "elsewhere/secret.pdf") << "%PDF";
  // The link lies inside the period's folder but its target lies outside the vault, so a check of
  // the written path alone would let it through.
  fs::create_symlink(v.root / "elsewhere/secret.pdf", period / "attachments-to-send/secret.pdf");
  // Each row is one line of the period, and receipt_path is given relative to the period's folder.
  // `bare` has no path at all, and char(10) puts a real line break into the path of `broken`.
  v.s.make_index(
      "INSERT INTO period_close_materials (books, period, line_key, kind, sort_order, receipt_path) VALUES"
      " ('household', '2026-05', 'bill', 'transaction', 1, 'attachments-to-send/bill.pdf'),"
      " ('household', '2026-05', 'lunch', 'transaction', 2, 'Scans & Co/lunch receipt.pdf'),"
      " ('household', '2026-05', 'quoted', 'transaction', 3, 'attachments-to-send/50% \"final\".pdf'),"
      " ('household', '2026-05', 'tool', 'transaction', 4, 'attachments-to-send/setup.exe'),"
      " ('household', '2026-05', 'gone', 'transaction', 5, 'attachments-to-send/missing.pdf'),"
      " ('household', '2026-05', 'bare', 'transaction', 6, NULL),"
      " ('household', '2026-05', 'outside', 'transaction', 7, 'attachments-to-send/secret.pdf'),"
      " ('household', '2026-05', 'broken', 'transaction', 8, 'attachments-to-send/a' || char(10) || "
      "'b.pdf')");
  const auto open = [](std::string_view books, std::string_view key) {
    return testing::call_app_command("open_document",
                                     json({{"books", books}, {"period", "2026-05"}, {"key", key}}).dump());
  };
  const Answer not_located{false, "that document is not where the ledger says it is"};
  // Refusals first: none of them may reach the handler, which the openings below then show.
  EXPECT_EQ(open("household", "tool"), not_located);
  EXPECT_EQ(open("household", "gone"), not_located);
  // A NULL receipt_path is looked up as empty text and ends in the same answer as a missing file.
  EXPECT_EQ(open("household", "bare"), not_located);
  EXPECT_EQ(open("household", "outside"), not_located);
  EXPECT_EQ(open("household", "broken"), not_located);
  EXPECT_EQ(open("household", "nosuch"), (Answer{false, "no line nosuch in 2026-05"}));
  // The set of books is first a key for finding rows, and none are stored under "../household", so
  // the call fails before a folder path is built from it.
  EXPECT_EQ(open("../household", "bill"), (Answer{false, "no line bill in 2026-05"}));

  // Blanks, an ampersand, a percent sign and quotes must arrive unchanged in a single argument.
  const std::string opened[] = {period.string() + "/attachments-to-send/bill.pdf",
                                period.string() + "/Scans & Co/lunch receipt.pdf",
                                period.string() + "/attachments-to-send/50% \"final\".pdf"};
  EXPECT_EQ(open("household", "bill"), (Answer{true, json(opened[0]).dump()}));
  // Comparing the whole record, not just its first line, shows that none of the refused calls
  // above started the program.
  ASSERT_EQ(handed_over(v.record, 1), std::vector<json>{json::array({opened[0]})});
  EXPECT_EQ(open("household", "lunch"), (Answer{true, json(opened[1]).dump()}));
  ASSERT_EQ(handed_over(v.record, 2)[1], json::array({opened[1]}));
  // The answer is the path as a JSON string, so dump() escapes the quotes in the name, while the
  // program gets them plain.
  EXPECT_EQ(open("household", "quoted"), (Answer{true, json(opened[2]).dump()}));
  ASSERT_EQ(handed_over(v.record, 3)[2], json::array({opened[2]}));

  // With the program gone the document is still located, so the failure comes from the opening
  // step and carries its context before the cause. The record stays at three lines.
  fs::remove(v.root / "bin/xdg-open");
  EXPECT_EQ(open("household", "bill"), (Answer{false, "could not open it: xdg-open was not found"}));
  EXPECT_EQ(handed_over(v.record, 3).size(), 3u);
}

TEST(DocumentOpen, TheLogFolderGoesToTheFileManager) {
  DocumentVault v;
  EXPECT_EQ(testing::call_app_command("daemon_banner_reveal_log"), (Answer{true, "null"}));
  EXPECT_EQ(handed_over(v.record, 1),
            std::vector<json>{json::array({(v.root / "data/Quobel/Logs").string()})});
  // The command creates the folder before handing it over, so it must exist afterwards even if
  // nothing has been logged.
  EXPECT_TRUE(fs::is_directory(v.root / "data/Quobel/Logs"));
  fs::remove(v.root / "bin/xdg-open");
  EXPECT_EQ(testing::call_app_command("daemon_banner_reveal_log"),
            (Answer{false, "could not open the file manager: xdg-open was not found"}));
}

}  // namespace
}  // namespace tavrin::desktop
