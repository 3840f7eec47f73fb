/*
 * Checks the argv built from helper values, the request text built from URLs, and a full round
 * through a shell script acting as helper. The scripts are written to a temporary folder and made
 * executable for each test.
 */
#include "services/vault/credential_helper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/vault/vault_test_support.h"

namespace tavrin::services::vault {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(CredentialHelperTest, HelperValuesBecomeArgvLikeGit) {
  using Argv = std::vector<std::string>;
  const std::string store = "/usr/lib/git-core/git-credential-store";
  // Checked only where git's folder holds this helper; elsewhere the lookup would give another
  // result.
  if (::access(store.c_str(), X_OK) == 0) {
    EXPECT_EQ(credential_helper_argv("store --file /x", "get"), (Argv{store, "--file", "/x", "get"}));
  }
  EXPECT_EQ(credential_helper_argv("/bin/true", "get"), (Argv{"/bin/true", "get"}));
  // A blank value gives no words at all, so the action is not appended either.
  EXPECT_EQ(credential_helper_argv("  ", "get"), Argv{});
}

// The helper runs outside the agents' sandbox, named by configuration a round can write.
TEST(CredentialHelperTest, NoShellSnippetAndNoProgramFromAWritablePlace) {
  using Argv = std::vector<std::string>;
  TempDir dir;
  // A working script that would answer with a password, so an empty result below comes from the
  // refusal and not from a broken helper.
  write_file(dir / "git-credential-planted", "#!/bin/sh\necho password=x\n");
  ::chmod((dir / "git-credential-planted").c_str(), 0755);
  // In turn: a snippet, an absolute path, a bare name, and a name that climbs out of the folder
  // with "../".
  for (const std::string& value :
       {std::string("!f() { echo x; }; f"), (dir / "git-credential-planted").string(), std::string("planted"),
        std::string("../../") + (dir / "git-credential-planted").string()})
    EXPECT_EQ(credential_helper_argv(value, "get"), Argv{}) << value;
  EXPECT_FALSE(ask_credential_helpers({"!echo password=x", "planted"}, "https://example.org/v.git", "git"));
}

TEST(CredentialHelperTest, RequestText) {
  EXPECT_EQ(credential_request("https://ann@example.org:8443/vault.git", "ann"),
            "protocol=https\nhost=example.org:8443\npath=vault.git\nusername=ann\n\n");
  // The short host:path form has no "://", so no request can be made from it.
  EXPECT_EQ(credential_request("example.org:vault.git", "git"), std::nullopt);
}

TEST(CredentialHelperTest, FirstHelperWithAPasswordWins) {
  TempDir dir;
  // Echoes the host it was asked about, so the request is seen to reach it.
  write_file(dir / "helper",
             "#!/bin/sh\nhost=$(sed -n 's/^host=//p')\necho username=bob\necho password=for-$host-$1\n");
  ::chmod((dir / "helper").c_str(), 0755);
  // The test's folder stands in for a system one.
  ::setenv("QUOBEL_PROGRAM_DIRS", dir.path().c_str(), 1);
  // The first helper does not exist and the second is a snippet, so the loop has to pass both to
  // reach the script.
  auto found = ask_credential_helpers({"/nonexistent/helper", "!false", (dir / "helper").string()},
                                      "https://example.org/v.git", "git");
  ::unsetenv("QUOBEL_PROGRAM_DIRS");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->username, "bob");
  // Joins the host read from standard input with the first argument, which proves that both the
  // request and the action arrived.
  EXPECT_EQ(found->password, "for-example.org-get");
  EXPECT_FALSE(ask_credential_helpers({"!true"}, "https://example.org/v.git", "git"));
}

}  // namespace
}  // namespace tavrin::services::vault
