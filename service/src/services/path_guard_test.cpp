/*
 * Checks the path guard in three layers: the text rules of normalising and containment, the
 * following of real symbolic links, and the refusals of the file tools. Most guard tests fill in a
 * `PathGuard` by hand, so Windows and POSIX rules can both be judged without such a machine, and
 * only the last test loads one from a prepared environment. Refusals are reduced to short ids by
 * their wording, so the tables can state which rule answered, while a few exact comparisons pin
 * the full sentences. Tests that need links build them in a temporary folder.
 */
#include "services/path_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "client/person_stamp.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

// An `expected` of nothing means the input is not absolute under the chosen rules.
struct NormalizeCase {
  std::string input;
  bool windows;
  std::optional<std::string> expected;
};

// In "c:/Vault/./Notes//x/../y/" the "." and the empty part are dropped, "x" is added and then
// removed by "..", which leaves "c:/vault/notes/y". "C:" alone is the drive's root, but
// "C:notes\a.md" is relative to the drive's current folder and gives nothing. Only a part that is
// exactly ".." climbs, so "..a" and "a.." are ordinary names, and under POSIX rules a backslash is
// an ordinary character.
TEST(NormalizePathLexically, Table) {
  const NormalizeCase cases[] = {
      {R"(C:\Users\Me\Vault\Notes\a.md)", true, "c:/users/me/vault/notes/a.md"},
      {"c:/Vault/./Notes//x/../y/", true, "c:/vault/notes/y"},
      {"C:/Vault/../../..", true, "c:/"},
      {"C:", true, "c:/"},
      {R"(C:notes\a.md)", true, std::nullopt},
      {R"(\\server\share\Vault)", true, "//server/share/vault"},
      {"//", true, "//"},
      {"/Vault/Notes", true, std::nullopt},
      {"Notes/a.md", true, std::nullopt},
      {"", true, std::nullopt},
      {"C", true, std::nullopt},
      {"1:/x", true, std::nullopt},
      {"", false, std::nullopt},
      {"/srv/Vault/./Notes/../a.md", false, "/srv/Vault/a.md"},
      {"/../x", false, "/x"},
      {"srv/Vault", false, std::nullopt},
      {"/", false, "/"},
      {"///a//b///", false, "/a/b"},
      {R"(/a\b)", false, R"(/a\b)"},
      {"/x/..a/a../b", false, "/x/..a/a../b"},
      {"C:/ÄRGER/Straße", true, "c:/ärger/straße"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + (c.windows ? " (windows)" : " (posix)"));
    auto got = normalize_path_lexically(c.input, c.windows);
    EXPECT_EQ(got, c.expected);
    // `path_is_within` expects canonical texts on both sides, so normalising one a second time
    // must change nothing.
    if (got) {
      EXPECT_EQ(normalize_path_lexically(*got, c.windows), got) << "not idempotent";
    }
  }
}

// "c:/vault2" begins with the text "c:/vault" but is another folder, so a plain prefix test would
// be wrong. A root may end in a separator.
TEST(PathIsWithin, ComparesWholeParts) {
  EXPECT_TRUE(path_is_within("c:/vault", "c:/vault"));
  EXPECT_TRUE(path_is_within("c:/vault/a", "c:/vault/"));
  EXPECT_FALSE(path_is_within("c:/vault2", "c:/vault"));
  EXPECT_FALSE(path_is_within("c:/", "c:/vault"));
  EXPECT_TRUE(path_is_within("/anything", "/"));
}

// A vault with one link that leaves it and one that stays inside, next to a folder outside. The
// links must really exist on disk, because `path_stays_within` follows them.
class PathStaysWithin : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = scratch_.path();
    fs::create_directories(base_ / "vault" / "Notes");
    fs::create_directories(base_ / "outside");
    fs::create_symlink(base_ / "outside", base_ / "vault" / "Notes" / "escape");
    // The target is relative, so it is read from the folder that holds the link and leads to
    // "vault/Notes".
    fs::create_directory_symlink("Notes", base_ / "vault" / "inside");
  }
  std::string at(const std::string& rel) const { return (base_ / rel).string(); }

  ::tavrin::testing::TempDir scratch_{"path-guard"};
  fs::path base_;
};

TEST_F(PathStaysWithin, FollowsLinksOutOfTheRoot) {
  const std::string vault = at("vault");
  EXPECT_TRUE(path_stays_within(at("vault/Notes/a.md"), vault));
  EXPECT_TRUE(path_stays_within(at("vault/Notes/new/deeper/b.md"), vault)) << "missing paths are judged too";
  EXPECT_TRUE(path_stays_within(at("vault/inside/a.md"), vault)) << "a link that stays inside is fine";
  EXPECT_FALSE(path_stays_within(at("vault/Notes/escape"), vault));
  EXPECT_FALSE(path_stays_within(at("vault/Notes/escape/secret.txt"), vault));
  // As text this is "vault/vault/x", inside the root. On disk "escape" leads to "outside", the
  // first ".." climbs to the scratch folder and the second to its parent, so the path ends
  // outside. Removing ".." before following the links would miss that.
  EXPECT_FALSE(path_stays_within(at("vault/Notes/escape/../../vault/x"), vault))
      << ".. after a link climbs from the link's target";
  // This one already fails as written: the text becomes "outside/x" before any link matters.
  EXPECT_FALSE(path_stays_within(at("vault/../outside/x"), vault));
  EXPECT_FALSE(path_stays_within("vault/Notes", vault)) << "relative paths are refused";
}

// The path resolves to "vault/Notes/a.md", which does not lie below the text "vault-link", so the
// root has to be resolved as well.
TEST_F(PathStaysWithin, RootGivenThroughALink) {
  fs::create_directory_symlink(base_ / "vault", base_ / "vault-link");
  EXPECT_TRUE(path_stays_within(at("vault-link/Notes/a.md"), at("vault-link")));
  EXPECT_FALSE(path_stays_within(at("vault-link/Notes/escape/x"), at("vault-link")));
}

// The link names itself, so following it can never reach a target. The resolver answers with
// nothing, and `path_stays_within` takes that as a refusal.
TEST_F(PathStaysWithin, LinkLoopIsRefused) {
  fs::create_symlink(base_ / "vault" / "loop", base_ / "vault" / "loop");
  EXPECT_EQ(resolve_path_links(at("vault/loop/x")), std::nullopt);
  EXPECT_FALSE(path_stays_within(at("vault/loop/x"), at("vault")));
}

// The refusal ids of the file tools' guard, told apart by their wording.
std::string refusal_id(const std::optional<std::string>& text) {
  if (!text) return "ok";
  // R1 and R6 share the words up to "Give the full path", so their whole endings are compared.
  if (text->ends_with("is not an absolute path. Give the full path, inside the vault.")) return "R1";
  if (text->find("this session runs with nobody watching") != std::string::npos) return "R2";
  if (text->find("is one of the person's private folders") != std::string::npos) return "R3";
  if (text->find("contains the person's private folders") != std::string::npos) return "R4";
  if (text->ends_with("climbs out of the vault. Give a path inside the vault.")) return "R5";
  if (text->ends_with("is not an absolute path. Give the full path, or one relative to the vault."))
    return "R6";
  // An unknown wording matches no expected id, and the failure message then shows the full text.
  return "?" + *text;
}

// A plain C string is enough for these paths. The tables that test a NUL use `std::string`, which
// can carry one.
struct GuardCase {
  const char* path;
  const char* id;
};

// The vault lies in Documents, a private folder, yet files in it are allowed: the allowed roots
// are asked before the private folders.
TEST(FileToolPathGuard, WindowsRules) {
  PathGuard guard{.allowed_roots = {"C:\\Users\\Ann\\Documents\\Vault", "D:\\Media\\"},
                  .home = "C:\\Users\\Ann",
                  .windows_paths = true};
  // "C:" becomes "c:/", which holds the private folders, hence R4 and not R3.
  // "C:\Vault\..\Users\Ann\Desktop" is judged after its ".." is removed, and "d:/media/x" matches
  // the root "D:\Media\" because both sides are normalised first.
  for (const GuardCase& c : {
           GuardCase{"Documents", "R1"},
           GuardCase{"", "R1"},
           GuardCase{"/Users/ann/x", "R1"},
           GuardCase{"C:foo", "R1"},
           GuardCase{"C:", "R4"},
           GuardCase{"C:\\USERS\\ANN\\Documents\\Taxes", "R3"},
           GuardCase{"C:\\Users\\Ann", "R4"},
           GuardCase{"C:\\Users\\Ann\\Music", "ok"},
           GuardCase{"C:\\Vault\\..\\Users\\Ann\\Desktop", "R3"},
           GuardCase{"C:\\Users\\Ann\\Documents\\Vault\\Notes\\a.md", "ok"},
           GuardCase{"C:\\Users\\Ann\\Documents\\Other", "R3"},
           GuardCase{"d:/media/x", "ok"},
       }) {
    EXPECT_EQ(refusal_id(refuse_protected_path(guard, c.path)), c.id) << c.path;
  }
  // The refusal repeats the path as the caller gave it, with its case and backslashes, not the
  // canonical form.
  EXPECT_EQ(*refuse_protected_path(guard, "C:\\Users\\Ann"),
            "Refused: `C:\\Users\\Ann` contains the person's private folders (Documents, Desktop, Downloads "
            "and the "
            "like), and walking it would open them. Name a more specific folder that is not one of those.");
  // Music was allowed above and is now refused, since an unattended session has only the roots.
  // "D:\Media2" does not count as part of "D:\Media", and a relative path still gets R1, ahead of
  // the unattended rule.
  guard.unattended = true;
  for (const GuardCase& c : {GuardCase{"C:\\Users\\Ann\\Music", "R2"}, GuardCase{"D:\\Media2\\x", "R2"},
                             GuardCase{"D:\\Media\\x", "ok"}, GuardCase{"relative", "R1"}}) {
    EXPECT_EQ(refusal_id(refuse_protected_path(guard, c.path)), c.id) << c.path;
  }
  // The whole list is compared, so the order counts too. `extra_private` is empty here and adds
  // nothing.
  EXPECT_EQ(
      private_home_folders(PathGuard{.home = "C:\\Users\\Ann", .windows_paths = true}),
      (std::vector<std::string>{"c:/users/ann/documents", "c:/users/ann/desktop", "c:/users/ann/downloads",
                                "c:/users/ann/onedrive", "c:/users/ann/pictures"}));
}

// Only relative paths are held inside the vault. An absolute one such as "/etc" comes back
// unchanged, so whether it may be used is for the refuse functions to decide.
TEST(FileToolPathGuard, VaultRelativePaths) {
  struct Case {
    const char* path;
    bool windows;
    const char* result;  // the path, or a refusal id
  };
  // In "Notes\..\..\x" the first ".." removes "Notes" and the second would leave the vault, hence
  // R5. "~" is not expanded, and blank text is not taken for the vault itself; both get R6.
  for (const Case& c : {
           Case{"Notes\\x.md", true, "C:\\Vault\\Notes\\x.md"},
           Case{"..\\x", true, "R5"},
           Case{"Notes\\..\\..\\x", true, "R5"},
           Case{"~/x", true, "R6"},
           Case{"   ", true, "R6"},
           Case{"D:\\x", true, "D:\\x"},
           Case{"Notes", false, "/srv/vault/Notes"},
           Case{"../x", false, "R5"},
           Case{"~/x", false, "R6"},
           Case{"", false, "R6"},
           Case{"/etc", false, "/etc"},
       }) {
    // Both roots are given with a trailing separator, which must not appear twice in the joined
    // path. The path or the refusal's id ends up in one string to compare.
    auto got = resolve_vault_relative_path(c.path, c.windows ? "C:\\Vault\\" : "/srv/vault/", c.windows);
    EXPECT_EQ(got ? *got : refusal_id(got.error().to_string()), c.result) << c.path;
  }
  EXPECT_EQ(resolve_vault_relative_path("../x", "/srv/vault", false).error().to_string(),
            "Refused: `../x` climbs out of the vault. Give a path inside the vault.");
}

// "/home/ann/Documents" is private through `home` alone, while "Dokumente", "Pictures" and ".ssh"
// are private because `extra_private` lists them.
TEST(FileToolPathGuard, LinuxRules) {
  PathGuard guard{.allowed_roots = {"/srv/vault", "/media/ann/Disk"},
                  .home = "/home/ann",
                  .extra_private = {"/home/ann/Pictures", "/home/ann/Dokumente", "/home/ann/.ssh"}};
  // "/" and "/home/ann" are refused with R4 because they hold private folders. The photo library
  // gets R3 although it lies outside the home folder.
  for (const GuardCase& c : {
           GuardCase{"/srv/vault/Notes", "ok"},
           GuardCase{"/home/ann/Documents/x", "R3"},
           GuardCase{"/home/ann/Dokumente", "R3"},
           GuardCase{"/home/ann/Pictures/2020", "R3"},
           GuardCase{"/home/ann/.ssh/id_ed25519", "R3"},
           GuardCase{"/home/ann", "R4"},
           GuardCase{"/", "R4"},
           GuardCase{"/home/ann/src", "ok"},
           GuardCase{"/Volumes/Disk/Old.photoslibrary/x", "R3"},
           GuardCase{"/etc", "ok"},
       }) {
    EXPECT_EQ(refusal_id(refuse_protected_path(guard, c.path)), c.id) << c.path;
  }
  // "/etc" was allowed while attended; now only the two roots are left.
  guard.unattended = true;
  EXPECT_EQ(refusal_id(refuse_protected_path(guard, "/etc")), "R2");
  EXPECT_EQ(refusal_id(refuse_protected_path(guard, "/media/ann/Disk/DCIM")), "ok");
  // With no home folder the private folders cannot be found: all but the roots is refused.
  PathGuard homeless{.allowed_roots = {"/srv/vault"}};
  EXPECT_EQ(refusal_id(refuse_protected_path(homeless, "/srv/other")), "R3");
  EXPECT_EQ(refusal_id(refuse_protected_path(homeless, "/srv/vault/a")), "ok");
}

// As written both paths lie in the vault, an allowed root. Only their resolved form shows that
// they lead into Documents.
TEST(FileToolPathGuard, ALinkInTheVaultDoesNotOpenAPrivateFolder) {
  tavrin::testing::TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path vault = dir.path() / "vault";
  fs::create_directories(home / "Documents" / "taxes");
  fs::create_directories(vault);
  fs::create_directory_symlink(home / "Documents", vault / "docs");
  PathGuard guard{.allowed_roots = {vault.string()}, .home = home.string()};
  EXPECT_EQ(refusal_id(refuse_protected_path(guard, (vault / "docs" / "taxes").string())), "R3");
  EXPECT_EQ(refusal_id(refuse_protected_path(guard, (vault / "docs").string())), "R3");
  // An ordinary folder of the same vault stays allowed, which shows that the link caused the
  // refusals above.
  fs::create_directories(vault / "Notes");
  EXPECT_EQ(refusal_id(refuse_protected_path(guard, (vault / "Notes").string())), "ok");
}

// What the guard of a copied file answers, by kind: S for a sealed folder, S2 for an unattended
// copy from outside the sources, NUL for a NUL in the text, else the protected-path ids.
std::string copy_refusal_id(const std::optional<std::string>& text) {
  // The copy guard and the read guard word a sealed folder differently; both wordings count as S.
  if (text && text->find("no tool copies files out of it") != std::string::npos) return "S";
  if (text && text->find("no tool reads or lists what is in it") != std::string::npos) return "S";
  if (text && text->find("may only copy files from those") != std::string::npos) return "S2";
  // Must be tested before falling back to `refusal_id`, because this text also says that the
  // session runs with nobody watching and would be taken for R2.
  if (text && text->find("may only read files from those") != std::string::npos) return "S3";
  if (text && text->find("holds a NUL byte") != std::string::npos) return "NUL";
  return refusal_id(text);
}

// A copied file never comes out of a closed folder, the app's private folder or the
// configuration folder, whatever the roots; unattended, only from the vault and the sources. A
// file or folder a tool reads or lists is kept out of the same sealed folders, and unattended
// stays in the allowed roots (the app's folders included).
TEST(FileToolPathGuard, CopiedAndReadFilesStayOutOfSealedFoldersAndInTheirRoots) {
  tavrin::testing::TempDir dir;
  const fs::path root = dir.path();
  const std::string vault = (root / "vault").string();
  const std::string home = (root / "home").string();
  fs::create_directories(root / "vault" / "Notes");
  fs::create_directories(root / "home" / ".ssh");
  fs::create_directories(root / "etc");
  // Three links lead out of the vault: "keys" to a closed folder, "system" to a plain folder that
  // is neither root nor private, and "stamp", made further down, to the app's private folder.
  fs::create_directory_symlink(root / "home" / ".ssh", root / "vault" / "keys");
  fs::create_directory_symlink(root / "etc", root / "vault" / "system");
  // "cfg" is an allowed root and sealed at once, so its rows show that sealing beats the roots.
  // "tmp" is an allowed root but no source, which is where unattended copying and reading part
  // ways.
  PathGuard guard{.allowed_roots = {vault, "/media/disk", (root / "cfg").string(), (root / "tmp").string()},
                  .home = home,
                  .extra_private = {home + "/.ssh"},
                  .source_roots = {vault, "/media/disk"},
                  .sealed = {{home + "/.ssh", "a folder closed to agents (~/.ssh)"},
                             {(root / "data" / "private").string(), "the app's private folder"},
                             {(root / "cfg").string(), "the app's configuration folder"}}};
  fs::create_directories(root / "data" / "private");
  fs::create_directory_symlink(root / "data" / "private", root / "vault" / "stamp");
  // For "tmp/x.jpg" an unattended copy is refused with S2 while an unattended read is allowed.
  // "vault/system/passwd" lies in the vault as written but resolves to "etc/passwd", so it passes
  // only while attended. The NUL row gives its length explicitly so the text after the NUL
  // survives; cut off there, it would look like an ordinary file of the vault.
  const struct {
    std::string path;
    const char* attended;
    const char* unattended;
    const char* read_attended;
    const char* read_unattended;
  } cases[] = {
      {vault + "/Media/a.jpg", "ok", "ok", "ok", "ok"},
      {"/media/disk/DCIM/b.heic", "ok", "ok", "ok", "ok"},
      {home + "/.ssh/id_rsa", "S", "S", "S", "S"},
      {vault + "/keys/id_rsa", "S", "S", "S", "S"},  // a link in the vault into a closed folder
      {(root / "cfg" / "config.json").string(), "S", "S", "S", "S"},
      {(root / "cfg").string(), "S", "S", "S", "S"},
      {(root / "data" / "private" / "person-stamp.key").string(), "S", "S", "S", "S"},
      {(root / "data" / "private").string(), "S", "S", "S", "S"},
      {vault + "/stamp/person-stamp.key", "S", "S", "S", "S"},  // a link in the vault to the key
      {home + "/Documents/scan.pdf", "R3", "S2", "R3", "R2"},
      {(root / "tmp" / "x.jpg").string(), "ok", "S2", "ok", "ok"},  // an app folder, but no source
      {vault + "/system/passwd", "ok", "S2", "ok", "R2"},           // a link in the vault out of it
      {"/etc/hostname", "ok", "S2", "ok", "R2"},
      {"Media/a.jpg", "R1", "R1", "R1", "R1"},
      {"~/.ssh/id_rsa", "R1", "R1", "R1", "R1"},
      {vault + std::string("/a\0/../../home/.ssh/id_rsa", 27), "NUL", "NUL", "NUL", "NUL"},
  };
  for (const auto& c : cases) {
    // The guard is shared by all rows, so the flag has to be set again in both halves of each
    // round.
    guard.unattended = false;
    EXPECT_EQ(copy_refusal_id(refuse_copy_source(guard, c.path)), c.attended) << c.path;
    EXPECT_EQ(copy_refusal_id(refuse_read_path(guard, c.path)), c.read_attended) << c.path;
    guard.unattended = true;
    EXPECT_EQ(copy_refusal_id(refuse_copy_source(guard, c.path)), c.unattended) << c.path;
    EXPECT_EQ(copy_refusal_id(refuse_read_path(guard, c.path)), c.read_unattended) << c.path;
  }
  // The loop leaves the guard unattended, which makes no difference here: a sealed folder gives
  // the same answer in both modes.
  EXPECT_EQ(*refuse_read_path(guard, (root / "data" / "private").string()),
            "Refused: `" + (root / "data" / "private").string() +
                "` is in the app's private folder, and no tool reads or lists what is in it. Nothing was "
                "read; carry on without it.");
  EXPECT_EQ(
      *refuse_copy_source(guard, (root / "cfg" / "config.json").string()),
      "Refused: `" + (root / "cfg" / "config.json").string() +
          "` is in the app's configuration folder, and no tool copies files out of it. Nothing was read; "
          "carry on without it.");
}

// A file whose contents a tool hands the agent (a time log, an entity's note) is read as the file
// tools read; unattended, only from the vault and the sources, as an exported file is copied: not
// from the app's logs, caches or temporary folder, nor through a link in the vault out of it.
TEST(FileToolPathGuard, UnattendedFileReadsStayInTheVaultAndTheSources) {
  // Covers the stricter sibling of `refuse_read_path`: the temporary folder stays readable there
  // when unattended, but here it is refused with S3.
  tavrin::testing::TempDir dir;
  const fs::path root = dir.path();
  const std::string vault = (root / "vault").string();
  fs::create_directories(root / "vault" / "Notes");
  fs::create_directories(root / "logs");
  // Puts the logs inside the vault as written, so only the resolved form shows that they are no
  // source.
  fs::create_directory_symlink(root / "logs", root / "vault" / "logs");
  // The first two roots are also sources; "logs" and "tmp" are allowed roots only, as the app's
  // folders are in a loaded guard.
  PathGuard guard{.allowed_roots = {vault, "/media/disk", (root / "logs").string(), (root / "tmp").string()},
                  .home = (root / "home").string(),
                  .source_roots = {vault, "/media/disk"},
                  .sealed = {{(root / "cfg").string(), "the app's configuration folder"}}};
  const struct {
    std::string path;
    const char* attended;
    const char* unattended;
  } cases[] = {
      {vault + "/Notes/work.tslog", "ok", "ok"},
      {"/media/disk/log.tslog", "ok", "ok"},
      {(root / "logs" / "quobeld.log").string(), "ok", "S3"},
      {(root / "tmp" / "x.tslog").string(), "ok", "S3"},
      {vault + "/logs/quobeld.log", "ok", "S3"},  // a link in the vault into the logs
      {(root / "cfg" / "config.json").string(), "S", "S"},
      {"Notes/work.tslog", "R1", "R1"},
      {vault + std::string("/a\0b", 4), "NUL", "NUL"},
  };
  // Attended, the app's folders are readable. Unattended, the same paths turn into S3, while the
  // sealed, relative and NUL rows keep their answer.
  for (const auto& c : cases) {
    guard.unattended = false;
    EXPECT_EQ(copy_refusal_id(refuse_file_read(guard, c.path)), c.attended) << c.path;
    guard.unattended = true;
    EXPECT_EQ(copy_refusal_id(refuse_file_read(guard, c.path)), c.unattended) << c.path;
  }
  guard.unattended = true;
  EXPECT_EQ(*refuse_file_read(guard, (root / "tmp" / "x.tslog").string()),
            "Refused: `" + (root / "tmp" / "x.tslog").string() +
                "` is outside the vault and the sources the person set up, and this session runs with "
                "nobody watching, so it may only read files from those. Nothing was read; carry on "
                "without it.");
}

TEST(FileToolPathGuard, LoadedFromThisMachine) {
  tavrin::testing::TempDir scratch;
  const fs::path root = scratch.path();
  // The temporary folder is an allowed root; the scratch home must not lie below it.
  fs::create_directories(root / "tmp");
  // On POSIX `temp_directory_path` looks at TMPDIR first. With the scratch home below an allowed
  // root, the R3 checks on its private folders would come out as allowed.
  tavrin::testing::ScopedEnv tmpdir("TMPDIR", (root / "tmp").string());
  // Clears the variable, so a test run that is itself started in an unattended session still
  // begins attended.
  tavrin::testing::ScopedEnv attended("TV_UNATTENDED_SESSION", std::nullopt);
  utils::ScopedServiceFolders folders(tavrin::testing::test_folders(root, root / "data", root / "cfg"));
  const fs::path home = root / "home";
  const fs::path vault = root / "vault";
  // Only "~/Projects/site" may become a root: "~/Documents/team" lies in a private folder and "~"
  // holds private folders.
  tavrin::testing::write_file(vault / "Notes" / "brimlo" / "maps" / "site" / "map.md",
                              "---\nrecord: map\nshared: [~/Projects/site, ~/Documents/team, ~]\n---\n");
  tavrin::testing::write_file(root / "config-home" / "user-dirs.dirs",
                              "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  // A configuration cached by an earlier test would otherwise be used in place of the one for this
  // scratch folder.
  invalidate_app_config_cache();
  // Asserts instead of expecting, because every check below depends on the vault and the media
  // folder being stored.
  ASSERT_TRUE(update_app_config([&](models::AppConfig& c) {
    c.tavrin_path = vault.string();
    c.media_folders = std::vector<std::string>{(root / "media").string()};
  }));

  PathGuard guard = load_path_guard();
  EXPECT_FALSE(guard.unattended);
  EXPECT_EQ(guard.home, home.string());
  const auto& roots = guard.allowed_roots;
  // The vault comes first because the configuration's roots are added before all others, and a
  // map's shared folder comes last because those are added at the end.
  EXPECT_EQ(roots.front(), vault.string());
  EXPECT_NE(std::find(roots.begin(), roots.end(), (root / "media").string()), roots.end());
  EXPECT_EQ(roots.back(), home.string() + "/Projects/site");  // neither the Documents one nor the home itself
  // These calls pass no guard, so each loads its own from the same environment.
  EXPECT_EQ(refusal_id(refuse_protected_path((home / "Projects" / "site" / "index.html").string())), "ok");
  EXPECT_EQ(refusal_id(refuse_protected_path((home / "Dokumente" / "a").string())), "R3");
  EXPECT_EQ(refusal_id(refuse_protected_path((home / ".ssh").string())), "R3");
  // The configuration folder is an allowed root and `refuse_protected_path` does not consult the
  // sealed folders, so this passes; the copy guard below refuses the same file.
  EXPECT_EQ(refusal_id(refuse_protected_path((root / "cfg" / "config.json").string())), "ok");
  // The sources alone, and the folders no file is copied out of.
  EXPECT_EQ(guard.source_roots, (std::vector<std::string>{vault.string(), (root / "media").string()}));
  std::vector<std::string> sealed;
  for (const auto& folder : guard.sealed) sealed.push_back(folder.path);
  // Looks for single entries instead of comparing the whole list, which also holds the other
  // closed folders and any resolved forms.
  for (const fs::path& folder : {home / ".ssh", client::person_stamp_key_path().parent_path(), root / "cfg"})
    EXPECT_NE(std::find(sealed.begin(), sealed.end(), folder.string()), sealed.end()) << folder;
  EXPECT_TRUE(refuse_copy_source((root / "cfg" / "config.json").string()));

  // An unattended round does not get the maps' shared folders.
  tavrin::testing::ScopedEnv unattended("TV_UNATTENDED_SESSION", "yes");
  // The variable is read only while a guard is loaded, so the one built earlier would still count
  // as attended.
  guard = load_path_guard();
  EXPECT_TRUE(guard.unattended);
  EXPECT_EQ(
      std::find(guard.allowed_roots.begin(), guard.allowed_roots.end(), home.string() + "/Projects/site"),
      guard.allowed_roots.end());
  // The file that was allowed above is now refused, since its folder was a root only through the
  // map.
  EXPECT_EQ(refusal_id(refuse_protected_path((home / "Projects" / "site" / "index.html").string())), "R2");
  EXPECT_EQ(refusal_id(refuse_protected_path((vault / "Notes").string())), "ok");
  // Keeps this test's configuration, which points into the scratch folder, from reaching later
  // tests in the same process.
  invalidate_app_config_cache();
}

}  // namespace
}  // namespace tavrin::services
