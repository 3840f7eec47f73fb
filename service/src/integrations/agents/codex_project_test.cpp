/*
 * Checks the two things done to a project before Codex opens it: the trust entry in config.toml
 * and the copy of the .claude/skills folder under .agents/skills. The text-only helpers are tested
 * on strings, and the file work runs in a fresh scratch folder for each test. Both file operations
 * are run twice, because a repeated start must leave a finished config or exclude file untouched.
 * Links and FIFOs are put where plain files are expected, to show that nothing outside the vault
 * is copied or overwritten and that no read blocks.
 */
#include "integrations/agents/codex_project.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/log_capture.h"
#include "client/engine_homes.h"
#include "testing/files.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "utils/files/atomic_write.h"
#include "utils/files/service_folders.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;

// The key is a TOML quoted string, so each backslash and quote in the path is escaped. The
// verbatim prefix goes first: \\?\C:\V is keyed as C:\V and \\?\UNC\srv\share as \\srv\share,
// while the Volume path keeps its prefix because it has no shorter form.
TEST(CodexProjectTrust, KeysAndSections) {
  struct KeyCase {
    std::string_view path;
    std::string_view key;
  } keys[] = {
      {"C:\\Data\\Vault", "\"C:\\\\Data\\\\Vault\""},
      {"\\\\?\\C:\\V", "\"C:\\\\V\""},
      {"\\\\?\\UNC\\srv\\share", "\"\\\\\\\\srv\\\\share\""},
      {"\\\\?\\Volume{x}\\y", "\"\\\\\\\\?\\\\Volume{x}\\\\y\""},
      {"/home/ana/vault \"x\"", "\"/home/ana/vault \\\"x\\\"\""},
  };
  for (const KeyCase& c : keys) EXPECT_EQ(codex_project_key(c.path), c.key) << c.path;

  const std::string header = "[projects.\"/v\"]";
  const std::string section = header + "\ntrust_level = \"trusted\"\n";
  struct Case {
    std::string_view old;
    std::string want;
  } cases[] = {
      {"a = 1", "a = 1\n\n" + section},
      {"a = 1\n", "a = 1\n\n" + section},
      {"", section},
      {"a = 1\r\n  [projects.\"/v\"]  \r\nx = 2", "a = 1\r\n  [projects.\"/v\"]  \r\nx = 2"},
      {"[projects.\"/v/w\"]\n", "[projects.\"/v/w\"]\n\n" + section},
  };
  // A new section is set off by one blank line whether or not the old text ended in a newline, and
  // an empty file gets no leading blank. A header that is already there counts despite surrounding
  // spaces and CRLF, and the text then comes back unchanged even though that section has no
  // trust_level. The section of /v/w does not count for /v.
  for (const Case& c : cases) EXPECT_EQ(codex_config_with_trust(c.old, header), c.want) << c.old;
}

class CodexConfigFile : public ::testing::Test {
 protected:
  // Declared first because the members below build their paths from it. Members are destroyed in
  // reverse, so the folder also outlives the overrides that point into it.
  testing::TempDir dir_{"codex-config"};
  // The app's own Codex home, below the scratch data folder; the person's CODEX_HOME is not it.
  utils::ScopedServiceFolders folders_{utils::service_folders_under(dir_.path())};
  fs::path home_ = dir_ / "data/Quobel/engines/codex/round";
  fs::path project_ = dir_ / "vault";
  fs::path config_ = home_ / "config.toml";
  testing::ScopedEnv codex_home_{"CODEX_HOME", (dir_ / "person-codex").string()};
  // Only the project is created, since fs::canonical needs it to exist. The Codex home stays
  // missing, so the first test shows that it gets made.
  void SetUp() override { fs::create_directories(project_); }
};

TEST_F(CodexConfigFile, TrustsOnceKeepingTheFileAndItsMode) {
  // A missing file and folder: written with the section alone.
  log::LogCapture capture;
  ASSERT_TRUE(pretrust_codex_project(project_, client::EngineHomeKind::round));
  const std::string section =
      "[projects.\"" + fs::canonical(project_).string() + "\"]\ntrust_level = \"trusted\"\n";
  EXPECT_EQ(testing::read_file(config_), section);
  EXPECT_TRUE(
      capture.contains("codex: trusted " + fs::canonical(project_).string() + " in " + config_.string()));

  // An existing file keeps its lines and its permission bits; no temporary is left beside it.
  testing::write_file(config_, "model = \"o3\"");
  ::chmod(config_.c_str(), 0640);
  // The same folder spelled with a dot and a trailing slash must give the same canonical key, or
  // one project would collect several sections.
  ASSERT_TRUE(pretrust_codex_project(project_ / "." / "", client::EngineHomeKind::round));
  EXPECT_EQ(testing::read_file(config_), "model = \"o3\"\n\n" + section);
  EXPECT_EQ(fs::status(config_).permissions() & fs::perms::all, fs::perms(0640));
  for (const auto& entry : fs::directory_iterator(home_))
    EXPECT_FALSE(utils::is_temporary_name(entry.path().filename().string())) << entry.path();

  // Trusted already: nothing is written or logged.
  const auto written = fs::last_write_time(config_);
  // A second capture is needed because the first one already holds the "trusted" line from above.
  log::LogCapture quiet;
  ASSERT_TRUE(pretrust_codex_project(project_, client::EngineHomeKind::round));
  EXPECT_EQ(testing::read_file(config_), "model = \"o3\"\n\n" + section);
  // Equal contents could also come from rewriting the same bytes; the unchanged time rules that
  // out.
  EXPECT_EQ(fs::last_write_time(config_), written);
  EXPECT_TRUE(quiet.lines().empty());
}

TEST_F(CodexConfigFile, AFileThatCannotBeReadIsNeverReplaced) {
  fs::create_directories(home_);
  // A FIFO without a writer would block a plain open for reading, so this also fails, by hanging,
  // if the read waits.
  ASSERT_EQ(::mkfifo(config_.c_str(), 0600), 0);
  auto fifo = pretrust_codex_project(project_, client::EngineHomeKind::round);
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().outermost(), "reading Codex config");
  // Still a FIFO: the failed read did not end in a new file being put over the path.
  EXPECT_EQ(fs::status(config_).type(), fs::file_type::fifo);
}

class CodexSkillsMirror : public ::testing::Test {
 protected:
  testing::TempDir dir_{"codex-skills"};
  fs::path vault_ = dir_ / "vault";
  fs::path skills_ = vault_ / ".claude" / "skills";
  fs::path exclude_ = vault_ / ".git" / "info" / "exclude";
};

TEST_F(CodexSkillsMirror, CopiesTheSkillsButNoLinkAndExcludesThemOnce) {
  testing::write_file(skills_ / "bank" / "SKILL.md", "# Bank\n");
  testing::write_file(skills_ / "bank" / "scripts" / "run.sh", "#!/bin/sh\n");
  ::chmod((skills_ / "bank" / "scripts" / "run.sh").c_str(), 0755);
  testing::write_file(dir_ / "secret", "token");
  fs::create_symlink(dir_ / "secret", skills_ / "bank" / "key");
  // This link leads to the folder that holds the vault itself, so following it would copy the
  // vault into its own copy.
  fs::create_directory_symlink(dir_.path(), skills_ / "outside");
  ASSERT_EQ(::mkfifo((skills_ / "pipe").c_str(), 0600), 0);
  fs::create_directories(vault_ / ".git" / "info");
  // The last line has no newline. The entry must start on its own line, as otherwise the two would
  // join into the single pattern *.tmp/.agents/.
  testing::write_file(exclude_, "# git ls-files --others --exclude-from=.git/info/exclude\n*.tmp");
  // A link planted where the copy goes is replaced, not written through.
  fs::create_directories(vault_ / ".agents" / "skills");
  fs::create_directory_symlink(dir_.path(), vault_ / ".agents" / "skills" / "bank");

  log::LogCapture capture;
  mirror_skills_for_codex(vault_);
  const fs::path copy = vault_ / ".agents" / "skills" / "bank";
  // symlink_status does not follow links, so a directory here means that the planted link is
  // really gone.
  EXPECT_EQ(fs::symlink_status(copy).type(), fs::file_type::directory);
  EXPECT_EQ(testing::read_file(copy / "SKILL.md"), "# Bank\n");
  EXPECT_EQ(fs::status(copy / "scripts" / "run.sh").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  // Where the file would have landed had the copy gone through the planted link.
  EXPECT_FALSE(fs::exists(dir_ / "SKILL.md"));
  EXPECT_FALSE(fs::exists(copy / "key"));
  EXPECT_FALSE(fs::exists(vault_ / ".agents" / "skills" / "outside"));
  EXPECT_FALSE(fs::exists(vault_ / ".agents" / "skills" / "pipe"));
  EXPECT_TRUE(capture.contains("codex: skipped " + (skills_ / "bank" / "key").string() +
                               " while copying the skills: it is a link"));
  EXPECT_TRUE(capture.contains("while copying the skills: it is not a regular file"));
  const std::string excluded = "# git ls-files --others --exclude-from=.git/info/exclude\n*.tmp\n/.agents/\n";
  EXPECT_EQ(testing::read_file(exclude_), excluded);

  // Again: the copy is refreshed, the exclude file is not written.
  testing::write_file(skills_ / "bank" / "SKILL.md", "# Bank v2\n");
  const auto written = fs::last_write_time(exclude_);
  mirror_skills_for_codex(vault_);
  EXPECT_EQ(testing::read_file(copy / "SKILL.md"), "# Bank v2\n");
  EXPECT_EQ(testing::read_file(exclude_), excluded);
  EXPECT_EQ(fs::last_write_time(exclude_), written);
}

TEST_F(CodexSkillsMirror, NothingWithoutSkillsOrThroughALinkedSkillsFolder) {
  fs::create_directories(vault_ / ".git");
  // There is a git folder but no skills, so there is nothing to copy and no reason to touch the
  // exclude file.
  mirror_skills_for_codex(vault_);
  EXPECT_FALSE(fs::exists(vault_ / ".agents"));
  EXPECT_FALSE(fs::exists(exclude_));

  testing::write_file(dir_ / "elsewhere" / "id_rsa", "key");
  fs::create_directories(vault_ / ".claude");
  // Here the skills folder itself is the link, not an entry inside it, so the check has to cover
  // the root of the copy too.
  fs::create_directory_symlink(dir_ / "elsewhere", skills_);
  mirror_skills_for_codex(vault_);
  EXPECT_FALSE(fs::exists(vault_ / ".agents"));

  // Without a git folder the skills are copied and no exclude file is made.
  fs::remove(skills_);
  fs::remove_all(vault_ / ".git");
  testing::write_file(skills_ / "a" / "SKILL.md", "a");
  mirror_skills_for_codex(vault_);
  EXPECT_TRUE(fs::exists(vault_ / ".agents" / "skills" / "a" / "SKILL.md"));
  EXPECT_FALSE(fs::exists(vault_ / ".git"));
}

}  // namespace
}  // namespace tavrin::integrations::agents
