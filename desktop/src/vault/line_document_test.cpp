/*
 * Builds a small tree of files on the real disk and checks which references resolve_line_document
 * turns into a path and which it answers with nothing. The one test nests the period folder in the
 * notes folder and that in the vault, and puts a home folder and an outside folder beside it. A
 * lambda fixes the four folders, so each expectation varies only the reference.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/test_support.h"
#include "vault/line_document.h"

namespace tavrin::desktop::vault {
namespace {

namespace fs = std::filesystem;

// The parent folders are made first, since an ofstream creates a file but no folder. The temporary
// stream closes at the end of its statement, so the file is complete on return.
void touch_document(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST(LineDocumentTest, FindsTheDocumentBehindALine) {
  desktop::testing::TempDir scratch;
  const fs::path vault = scratch.path() / "vault";
  const fs::path notes = vault / "Notes";
  const fs::path period = notes / "books/2026-05";
  const fs::path home = scratch.path() / "home";
  const fs::path elsewhere = scratch.path() / "elsewhere";
  touch_document(period / "receipts/lunch.jpeg");
  touch_document(period / "attachments-to-send/inv.pdf");
  touch_document(home / "Downloads/inv.pdf");
  touch_document(vault / "Downloads/inv.pdf");
  touch_document(elsewhere / "secret.pdf");
  touch_document(vault / "report.exe");
  // A folder, a link and a pipe all carry an accepted extension, so the name alone can't be what
  // refuses them.
  fs::create_directories(vault / "folder.pdf");
  fs::create_symlink(elsewhere / "secret.pdf", vault / "link.pdf");
  // Asserted, because without the pipe the later expectation would hold merely for a missing file.
  ASSERT_EQ(mkfifo((vault / "pipe.pdf").c_str(), 0600), 0);

  const auto resolve = [&](std::string_view reference) {
    // The home folder is given with a trailing slash, yet the expected paths hold a single one.
    return resolve_line_document(reference, vault.string(), notes.string(), period.string(),
                                 home.string() + "/");
  };
  EXPECT_EQ(resolve(" receipts/lunch.jpeg "), period.string() + "/receipts/lunch.jpeg");
  EXPECT_EQ(resolve("mail/inv.pdf"), period.string() + "/attachments-to-send/inv.pdf");  // by file name
  EXPECT_EQ(resolve("~/Downloads/inv.pdf"), home.string() + "/Downloads/inv.pdf");
  // The vault is tried before the file name alone, so the attachment also called inv.pdf doesn't
  // win.
  EXPECT_EQ(resolve("Downloads/inv.pdf"), vault.string() + "/Downloads/inv.pdf");
  EXPECT_EQ(resolve((home / "Downloads/inv.pdf").string()), (home / "Downloads/inv.pdf").string());
  EXPECT_EQ(resolve("~/../elsewhere/secret.pdf"), std::nullopt);
  for (const std::string& refused :
       {std::string("report.exe"), std::string("noextension"), std::string(".pdf"), std::string("x."),
        std::string("\\\\host\\share\\inv.pdf"), std::string("//host/share/inv.pdf"),
        (elsewhere / "secret.pdf").string(), std::string("link.pdf"),
        std::string("../../elsewhere/secret.pdf"), std::string("folder.pdf"), std::string("pipe.pdf"),
        std::string("missing.pdf"), std::string("  ")})
    EXPECT_EQ(resolve(refused), std::nullopt) << refused;
  // Without a home folder "~" is an ordinary relative name, found here by its file name.
  EXPECT_EQ(resolve_line_document("~/Downloads/inv.pdf", vault.string(), notes.string(), period.string(), ""),
            period.string() + "/attachments-to-send/inv.pdf");
}

}  // namespace
}  // namespace tavrin::desktop::vault
