// Every file the programs keep in the private folder, read as each of its readers reads it, with
// what an agent or a damaged disk could leave in its place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "client/closed_folders.h"
#include "client/person_stamp.h"
#include "client/person_token.h"
#include "client/private_folder_test_support.h"
#include "client/private_records.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/spent_person_oks.h"

namespace tavrin::utils {
namespace {

namespace fs = std::filesystem;

// One row for each file the test plants. Its path is a call and not a stored value, so it is
// resolved while the fixture's private folder is in force.
struct FileKind {
  const char* name;
  std::function<fs::path()> path;
  std::string good;  // contents its reader takes
  // Whether the reader took `contents` as the file's (false: it refused the file).
  std::function<bool(const std::string& contents)> took;
  std::size_t limit;  // the largest size it reads
};

std::vector<FileKind> kinds() {
  return {
      {"key", client::person_stamp_key_path, std::string(32, 'k'),
       [](const std::string& key) {
         // The key is checked through what is made with it: the stamp of "x" must be the hex
         // HMAC-SHA256 of "x" under the very bytes planted.
         auto stamp = client::person_stamp("x");
         return stamp && *stamp == crypto::to_hex(crypto::hmac_sha256(key, "x"));
       },
       32},
      {"token", client::person_token_path, std::string(64, 'a'),
       [](const std::string& token) {
         auto read = client::person_token();
         return read && *read == token;
       },
       64},
      {"list", client::closed_folders_file, R"(["~/only-this", "~/and-this"])",
       [](const std::string&) {
         // The contents are ignored here; the reader counts as having taken the file only when it
         // yields exactly the two entries of the good list.
         return client::closed_folder_entries(client::closed_folders_file()) ==
                std::vector<std::string>{"~/only-this", "~/and-this"};
       },
       std::size_t{16} << 20},
      {"spent", spent_person_oks_path, std::string(64, 'c') + "\n" + std::string(64, 'd') + "\n",
       [](const std::string&) {
         // Both lines must come back. Half of the 130 good bytes is the first line with its line
         // break, so a reader that accepted the truncated file would still lack the second entry
         // and not match.
         auto spent = spent_person_oks();
         return spent && *spent == std::set<std::string>{std::string(64, 'c'), std::string(64, 'd')};
       },
       kSpentOkLimit * 65},
      {"records", [] { return client::private_record_file("records"); }, "/k\tv\n",
       [](const std::string&) { return client::private_record_line("records", "/k") == "/k\tv"; },
       static_cast<std::size_t>(client::kPrivateRecordLimit)},
  };
}

class PrivateFiles : public ::testing::Test {
 protected:
  ::tavrin::testing::TempDir dir_;
  // Declared after dir_ because it is built from dir_'s path; members are destroyed in reverse, so
  // the scope ends while the directory object still lives.
  client::PrivateFolderScope private_folder_{dir_.path() / "data", dir_.path() / "home"};
};

// What stands in the file's place: put there, it answers the contents a reader would take.
struct Planted {
  const char* what;
  // Gets the kind, the file's place and a scratch folder, and returns the contents that
  // FileKind::took compares with; a FIFO and a folder have none and return an empty string.
  std::function<std::string(const FileKind&, const fs::path& file, const fs::path& scratch)> plant;
  std::set<std::string> taken_by;  // the kinds whose reader takes it
};

std::vector<Planted> planted() {
  using ::tavrin::testing::write_file;
  // Sets the mode outright after writing, so the result is 0600 whatever the umask, and a case
  // differs from a good file only in what it changes on purpose.
  const auto plain = [](const fs::path& f, const std::string& text) {
    write_file(f, text);
    fs::permissions(f, fs::perms(0600));
    return text;
  };
  return {
      {"the file itself",
       [plain](const FileKind& k, const fs::path& f, const fs::path&) { return plain(f, k.good); },
       {"key", "token", "list", "spent", "records"}},
      {"a FIFO",
       [](const FileKind&, const fs::path& f, const fs::path&) {
         // Nothing ever opens this FIFO for writing, so a reader that opened it in blocking mode
         // would hang the test and not merely fail it.
         EXPECT_EQ(::mkfifo(f.c_str(), 0600), 0);
         return std::string();
       },
       {}},
      {"a folder",
       [](const FileKind&, const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         return std::string();
       },
       {}},
      {"a link out of the folder",
       [plain](const FileKind& k, const fs::path& f, const fs::path& scratch) {
         // The link may be made before its target exists. The target gets good contents and mode
         // 0600, so only the link itself can be the reason for a refusal.
         fs::create_symlink(scratch / "outside", f);
         return plain(scratch / "outside", k.good);
       },
       {}},
      {"a link within the folder",
       [plain](const FileKind& k, const fs::path& f, const fs::path&) {
         // A relative target is resolved from the link's own folder, which is why the contents go
         // to "beside" in the file's parent.
         fs::create_symlink("beside", f);
         return plain(f.parent_path() / "beside", k.good);
       },
       {}},
      {"open to others",
       [plain](const FileKind& k, const fs::path& f, const fs::path&) {
         const std::string text = plain(f, k.good);
         // Has to follow plain(), which sets the mode to 0600.
         fs::permissions(f, fs::perms(0644));
         return text;
       },
       // The person may edit the list; the secrets stay theirs alone.
       {"list", "spent", "records"}},
      {"a NUL",
       [plain](const FileKind& k, const fs::path& f, const fs::path&) {
         std::string text = k.good;
         // Overwrites one byte in the middle and keeps the length: byte 16 of the 32-byte key,
         // byte 32 of the 64-character token. The changed text is returned, so the key's stamp is
         // compared under the changed key.
         text[text.size() / 2] = '\0';
         return plain(f, text);
       },
       // A key is any 32 bytes; the token is hex digits and the records text.
       {"key"}},
      {"truncated",
       [plain](const FileKind& k, const fs::path& f, const fs::path&) {
         return plain(f, k.good.substr(0, k.good.size() / 2));
       },
       {}},
      {"huge",
       [plain](const FileKind& k, const fs::path& f, const fs::path&) {
         // One byte over the bound, so 33 bytes for the key and 65 for the token.
         return plain(f, std::string(k.limit + 1, 'a'));
       },
       {}},
  };
}

TEST_F(PrivateFiles, EachKindTakesOnlyAPlainFileOfTheUsersOwnWithinItsBounds) {
  // Without the folder no case can be planted, so the test stops here.
  ASSERT_TRUE(client::private_folder());
  for (const FileKind& kind : kinds()) {
    const fs::path file = kind.path();
    for (const Planted& p : planted()) {
      SCOPED_TRACE(std::string(kind.name) + ", " + p.what);
      // The last case may have left a folder or a link, so remove_all clears the place; it removes
      // a link without following it. The link targets go too, so that each case starts from
      // nothing.
      fs::remove_all(file);
      fs::remove(file.parent_path() / "beside");
      fs::remove(dir_.path() / "outside");
      const std::string contents = p.plant(kind, file, dir_.path());
      // symlink_status looks at the link and not at its target, so the check below notices a link
      // that was replaced by a plain file.
      const auto before = fs::symlink_status(file).type();
      EXPECT_EQ(kind.took(contents), p.taken_by.contains(kind.name));
      EXPECT_EQ(fs::symlink_status(file).type(), before) << "nothing is made over what is there";
    }
    // Giving a file to another user takes root's rights, so this part runs for root alone.
    // Contents and mode are good, which leaves the owner as the only ground for refusal.
    if (::getuid() == 0) {
      SCOPED_TRACE(std::string(kind.name) + ", another user's");
      fs::remove_all(file);
      ::tavrin::testing::write_file(file, kind.good);
      fs::permissions(file, fs::perms(0600));
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
      EXPECT_FALSE(kind.took(kind.good));
      EXPECT_EQ(::tavrin::testing::read_file(file), kind.good);
    }
  }
}

}  // namespace
}  // namespace tavrin::utils
