/*
 * Tests the acceptance check from two sides: what the record says, and what kind of file stands in
 * its place. The first test runs a table of texts, each in a new vault; the second puts a pipe, a
 * link and an oversized file at one path in turn, removing each before the next.
 */
#include "services/agent_files/browser_handover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "services/vault_layout/vault_structure_test_util.h"
#include "utils/files/beneath.h"

namespace tavrin::services {
namespace {
namespace fs = std::filesystem;

TEST(BrowserHandover, AcceptedExactlyWhenAcceptedAtIsAString) {
  struct Case {
    const char* text;  // null: no file
    bool accepted;
  };
  const Case cases[] = {
      {nullptr, false},
      {R"({"declined": ["trigger"], "wording": "v1"})", false},
      {R"({"acceptedAt": ""})", true},
      {R"({"acceptedAt": "2026-12-01T10:00:00Z", "declined": true})", true},
      {R"({"acceptedAt": "2026-12-01T10:00:00Z", "declined": ["trigger", "question"]})", true},
      {R"({"acceptedAt": "2026-12-01T10:00:00Z", "declined": 5, "product": null, "atQuestion": {}})", true},
      {R"({"acceptedAt": null})", false},
      {R"({"acceptedAt": 1767261600})", false},
      {R"({"acceptedAt": "x", "acceptedAt": null})", false},  // the last of a repeated key counts
      {R"({"acceptedAt": "x"} {"more": 1})", false},
      {R"({"acceptedAt": "x"}])", false},
      {R"({"acceptedAt": "x")", false},  // truncated
      {R"(["acceptedAt"])", false},
      {"", false},
  };
  for (const Case& c : cases) {
    testing::TempVault vault;
    if (c.text) vault.write(".quobel/browser-handover.json", c.text);
    EXPECT_EQ(browser_handover_accepted(vault.path()), c.accepted) << (c.text ? c.text : "(no file)");
  }
}

// The desktop writes the file; what else stands there is refused without hanging or reading out
// of the vault.
TEST(BrowserHandover, RefusesWhatIsNotAPlainSmallFile) {
  testing::TempVault vault, outside;
  const fs::path file = vault / ".quobel/browser-handover.json";
  fs::create_directories(file.parent_path());

  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a plain
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_FALSE(browser_handover_accepted(vault.path()));
  fs::remove(file);

  // The target holds a valid acceptance, so only the link's leading out of the vault can cause the
  // refusal.
  outside.write("accepted.json", R"({"acceptedAt": "x"})");
  fs::create_symlink(outside / "accepted.json", file);
  utils::set_guarded_folders({vault.path()});
  EXPECT_FALSE(browser_handover_accepted(vault.path())) << "a link out of the guarded vault is not read";
  // The guard outlives the call, so it is cleared for whatever runs next.
  utils::set_guarded_folders({});
  // If the link stayed, the stream below would write through it into the outside folder.
  fs::remove(file);

  {
    // The inner block closes the stream, so all the bytes are on disk before the check. At 2 MiB
    // of padding the record is over the 1 MiB limit but otherwise valid, leaving its size as the
    // only reason to refuse it.
    std::ofstream out(file, std::ios::binary);
    out << R"({"acceptedAt": "x", "pad": ")";
    out << std::string(std::size_t{2} << 20, 'a') << "\"}";
  }
  EXPECT_FALSE(browser_handover_accepted(vault.path()));
}

}  // namespace
}  // namespace tavrin::services
