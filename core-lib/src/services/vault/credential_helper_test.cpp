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
  EXPECT_EQ(credential_helper_argv("store --file /x", "get"),
            (Argv{"git-credential-store", "--file", "/x", "get"}));
  EXPECT_EQ(credential_helper_argv("/opt/helper", "get"), (Argv{"/opt/helper", "get"}));
  EXPECT_EQ(credential_helper_argv("!f() { echo x; }; f", "get"),
            (Argv{"/bin/sh", "-c", "f() { echo x; }; f \"$@\"", "credential-helper", "get"}));
  EXPECT_EQ(credential_helper_argv("  ", "get"), Argv{});
  EXPECT_EQ(credential_request("https://ann@example.org:8443/vault.git", "ann"),
            "protocol=https\nhost=example.org:8443\npath=vault.git\nusername=ann\n\n");
  EXPECT_EQ(credential_request("example.org:vault.git", "git"), std::nullopt);
}

TEST(CredentialHelperTest, FirstHelperWithAPasswordWins) {
  TempDir dir;
  // Echoes the host it was asked about, so the request is seen to reach it.
  write_file(dir / "helper",
             "#!/bin/sh\nhost=$(sed -n 's/^host=//p')\necho username=bob\necho password=for-$host-$1\n");
  ::chmod((dir / "helper").c_str(), 0755);
  auto found = ask_credential_helpers({"/nonexistent/helper", "!false", (dir / "helper").string()},
                                      "https://example.org/v.git", "git");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->username, "bob");
  EXPECT_EQ(found->password, "for-example.org-get");
  EXPECT_FALSE(ask_credential_helpers({"!true"}, "https://example.org/v.git", "git"));
}

}  // namespace
}  // namespace tavrin::services::vault
