#include "services/install_failure.h"

#include <gtest/gtest.h>

#include "models/chip_arch.h"

namespace tavrin::services {
namespace {

TEST(InstallFailureTest, NamedWithQuotedMessage) {
  using N = NodeInstallFailure::Kind;
  using C = ChromeInstallFailure::Kind;
  EXPECT_EQ(log_text(NodeInstallFailure{N::Checksum, "abc"}), R"(Checksum("abc"))");
  EXPECT_EQ(log_text(NodeInstallFailure{N::Download, ""}), R"(Download(""))");
  EXPECT_EQ(log_text(NodeInstallFailure{N::Setup, "say \"hi\"\\\n\t\r"}), R"(Setup("say \"hi\"\\\n\t\r"))");
  EXPECT_EQ(log_text(ChromeInstallFailure{C::Unverified, std::string("a\0b\x07", 4)}),
            R"(Unverified("a\0b\u{7}"))");
  EXPECT_EQ(log_text(ChromeInstallFailure{C::Download, "héllo"}), R"(Download("héllo"))");
  EXPECT_EQ(log_text(ChromeInstallFailure{C::Setup, "x"}), R"(Setup("x"))");
  EXPECT_EQ(models::chip_arch_name(models::ChipArch::AppleSilicon), "AppleSilicon");
  EXPECT_EQ(models::chip_arch_name(models::ChipArch::Intel), "Intel");
}

}  // namespace
}  // namespace tavrin::services
