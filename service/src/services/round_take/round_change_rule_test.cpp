#include "services/round_take/round_change_rule.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>

#include "client/agent_sandbox.h"
#include "client/engine_homes.h"
#include "platform/layer_keeper.h"
#include "platform/sandbox_plan.h"
#include "services/vault/vault_test_support.h"
#include "testing/scoped_env.h"

namespace tavrin::services::round_take {
namespace {

using namespace vault::testing;

TEST(RoundChangeRule, SaysWhatARoundMayChange) {
  const RoundChangeRule rule{{"Journal", "Notes/private", "Registry/bob", "Caf\u00e9", "Ne\u0301gocios"},
                             "Registry"};
  struct Case {
    std::string_view path;
    bool may_change;
    bool holds_unchangeable;
  };
  const Case cases[] = {
      {"Notes/march.md", true, false},
      {"Notes", false, true},  // on the way to a closed folder: stays a folder
      {"Notes/private", false, false},
      {"Notes/private/x.md", false, false},
      {"notes/PRIVATE/x.md", false, false},    // as a folding file system reads it
      {"Notes\\private\\x.md", false, false},  // as NTFS reads it
      {"Notes/privateer.md", true, false},
      // Names compared in one normal form, as APFS and HFS+ compare them.
      {"Cafe\u0301/x.md", false, false},
      {"CAF\u00c9/x.md", false, false},
      {"Cafe/x.md", true, false},
      {"N\u00e9gocios/x.md", false, false},
      {"NOTES/PR\u0131VATE/x.md", false, false},  // as NTFS reads it
      {"Journal", false, false},
      {"Journal/not-made-yet/x.md", false, false},
      {"Journalist.md", true, false},
      {"Registry", false, true},
      {"Registry/alice", true, true},  // an identity's place: a folder there holds its cards
      {"Registry/README.md", true, true},
      {"Registry/alice/notes.md", true, false},
      {"Registry/alice/questions", false, false},
      {"Registry/alice/questions/card.md", false, false},
      {"Registry/alice/Questions/card.md", false, false},
      {"Registry/new-identity/questions/card.md", false, false},
      {"Registry/bob/anything.md", false, false},
      {"Notes/.obsidian/w.json", false, false},
      {"Notes/CLAUDE.md", false, false},
      {"AGENTS.md", false, false},
      {".gitignore", false, false},
      {"Notes/OBSIDI~1/w.json", false, false},
      {"", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rule.may_change(c.path), c.may_change) << c.path;
    EXPECT_EQ(rule.may_hold_unchangeable(c.path), c.holds_unchangeable) << c.path;
    EXPECT_EQ(rule.why_refused(c.path).empty(), c.may_change) << c.path;
  }
  EXPECT_EQ(rule.why_refused("Journal/x.md"), "a closed folder");
  EXPECT_EQ(rule.why_refused("Registry/alice/questions/card.md"), "a cards' folder");
}

TEST(RoundChangeRule, IsMadeFromTheClosedListAndTheRegistry) {
  TempDir tmp;
  const fs::path vault = tmp / "vault";
  fs::create_directories(vault / "Notes");
  fs::create_symlink(vault, tmp / "link");
  // Closed folders named under the vault's link or its own path, made or not; those outside it
  // and the vault itself are no part of its rule.
  const RoundChangeRule rule = round_change_rule(
      tmp / "link", {vault / "Journal", tmp / "link/Notes/private/", tmp / "elsewhere", vault},
      vault / "Data/Registry");
  EXPECT_EQ(rule.closed, (std::vector<std::string>{"Journal", "Notes/private"}));
  EXPECT_EQ(rule.registry, "Data/Registry");
  EXPECT_FALSE(rule.may_change("Data/Registry/ana/questions/q.md"));
  // A Registry outside the vault: the cards' folders the sandbox binds are the vault's own.
  EXPECT_EQ(round_change_rule(vault, {}, tmp / "outside").registry, "Registry");
}

// Closed wins: a cards' folder in or at a closed folder is never bound back into sight, nor made.
TEST(RoundChangeRule, BindsNoCardsFolderOfAClosedIdentity) {
  TempDir tmp;
  const fs::path vault = tmp / "vault";
  for (const char* identity : {"ana", "bob", "cleo"}) fs::create_directories(vault / "Registry" / identity);
  fs::create_directories(vault / "Registry/cleo/questions");
  fs::create_symlink(tmp.path(), vault / "Registry/linked");
  const RoundChangeRule rule{{"Registry/bob", "Registry/cleo/questions"}, "Registry"};
  auto folders = round_card_folders(vault, rule, "dan");
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders,
            (std::vector<fs::path>{vault / "Registry/ana/questions", vault / "Registry/dan/questions"}));
  EXPECT_FALSE(fs::exists(vault / "Registry/bob/questions"));
  EXPECT_TRUE(round_card_folders(vault, rule, "bob") == folders);
  EXPECT_FALSE(fs::exists(vault / "Registry/bob/questions"));
  EXPECT_FALSE(fs::exists(tmp / "questions"));
}

// What a sandbox showed a round of the vault, read from its plan's mounts in their order and
// the places it kept with no mount, and the rule that judges by it.
TEST(RoundChangeRule, JudgesByWhatTheRoundsSandboxShowedIt) {
  using Kind = platform::SandboxMountKind;
  const fs::path v = "/home/ana/vault";
  platform::SandboxPlan plan;
  plan.mounts = {{"/tmp", Kind::private_tmpfs},        {"/home/ana", Kind::read_only},
                 {v, Kind::layer, "/run/upper"},       {v / "bin", Kind::read_only},
                 {v / "tools", Kind::writable},        {v / ".local/share/Quobel/private", Kind::covered},
                 {v / "tools/fixed", Kind::read_only}, {v / ".git", Kind::repository, "/run/s.git"},
                 {"/tmp/.quobel-network", Kind::doors}};
  plan.kept_unmounted = {v / ".Xauthority", v / "link-bin", "/elsewhere/x", v};
  const RoundSight sight = round_sight(plan, v / "");
  EXPECT_EQ(sight, (RoundSight{true,
                               {{"bin", false},
                                {"tools", true},
                                {".local/share/Quobel/private", false},
                                {"tools/fixed", false},
                                {".git", false},
                                {".Xauthority", false},
                                {"link-bin", false}}}));
  const RoundChangeRule rule{{}, "", sight};
  struct Case {
    std::string_view path;
    bool may_change;
    bool holds_unchangeable;
  };
  const Case cases[] = {
      {"Notes/x.md", true, false},
      {"bin", false, false},
      {"bin/git", false, false},
      {"BIN/git", false, false},
      {"b\u0131n/git", false, false},  // as NTFS reads it
      {"binary.md", true, false},
      {".local", false, true},  // on the way: it stays a folder
      {".local/share/other.md", true, false},
      {".local/share/Quobel/private/closed-folders.json", false, false},
      {"tools", false, true},
      {"tools/x", true, false},
      {"tools/fixed/x", false, false},
      {".Xauthority", false, false},
      {"link-bin/git", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rule.may_change(c.path), c.may_change) << c.path;
    EXPECT_EQ(rule.may_hold_unchangeable(c.path), c.holds_unchangeable) << c.path;
  }
  EXPECT_EQ(rule.why_refused("bin/git"), "a place its sandbox kept read-only or out of its sight");

  // A session the person watches in a folder of the vault writes only there; a later mount
  // over the vault hides what was mounted in it.
  platform::SandboxPlan watched;
  watched.mounts = {
      {v / "bin", Kind::read_only}, {"/home/ana", Kind::covered}, {v / "Projects", Kind::writable}};
  const RoundChangeRule in_projects{{}, "", round_sight(watched, v)};
  EXPECT_EQ(in_projects.sandbox, (RoundSight{false, {{"Projects", true}}}));
  EXPECT_TRUE(in_projects.may_change("Projects/app/x.md"));
  EXPECT_FALSE(in_projects.may_change("Notes/x.md"));
  EXPECT_FALSE(in_projects.may_change("Projects.md"));
  // No sight at all (no sandbox held it): the rule of the names and the closed folders alone.
  EXPECT_TRUE((RoundChangeRule{{}, "", std::nullopt}).may_change("bin/git"));
}

// How bubblewrap is told to mount what it mounts, read back from the command the plan makes: at
// each place, in order, whether the session can write there (a bind over itself, its layer) or
// not (a read-only bind, a tmpfs, the null device). The root is bound read-only first.
struct BwrapMount {
  fs::path at;
  bool writable = false;
};

std::vector<BwrapMount> bwrap_mounts(const std::vector<std::string>& argv, const std::string& program) {
  std::vector<BwrapMount> out;
  auto i = std::find(argv.begin(), argv.end(), program);
  const auto arg = [&](std::ptrdiff_t n) { return i + n < argv.end() ? *(i + n) : std::string(); };
  for (++i; i < argv.end() && *i != "--"; ++i) {
    const std::string& word = *i;
    if (word == "--ro-bind" || word == "--bind") {
      out.push_back({arg(2), word == "--bind"});
      i += 2;
    } else if (word == "--overlay") {
      out.push_back({arg(3), true});
      i += 3;
    } else if (word == "--tmpfs" || word == "--remount-ro") {
      out.push_back({arg(1), false});
      ++i;
    } else if (word == "--setenv") {
      i += 2;
    } else if (word == "--perms" || word == "--size" || word == "--overlay-src" || word == "--dev" ||
               word == "--proc" || word == "--uid" || word == "--gid" || word == "--unsetenv" ||
               word == "--chdir" || word == "--cap-drop") {
      ++i;
    }
  }
  return out;
}

bool lies_in(const fs::path& path, const fs::path& folder) {
  const fs::path rel = path.lexically_relative(folder);
  return !rel.empty() && (rel == "." || *rel.begin() != "..");
}

// Whether the session can write `path` as bubblewrap mounts it: as the last mount that holds it.
bool bwrap_writable(const std::vector<BwrapMount>& mounts, const fs::path& path) {
  bool writable = false;
  for (const BwrapMount& mount : mounts)
    if (lies_in(path, mount.at)) writable = mount.writable;
  return writable;
}

// One machine of a person's, drawn at random: where the vault, the home folder, the app's data
// and configuration lie (the vault as the home folder, the data and configuration folders in
// it), which folders of PATH lie in the vault (one through a link), which folders are closed
// (made or not, one through a link, one named in decomposed form), the X cookie and the runtime
// folder in the vault or not, a round with its layer or a session the person watches.
struct DrawnMachine {
  fs::path vault, home, data;
  bool layered = false;
  std::vector<std::unique_ptr<::tavrin::testing::ScopedEnv>> env;
  std::vector<fs::path> extra_probes;  // vault-relative
};

DrawnMachine draw_machine(const fs::path& root, std::mt19937& random) {
  const auto coin = [&] { return std::uniform_int_distribution<int>(0, 1)(random) == 1; };
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  DrawnMachine m;
  m.vault = root / "vault";
  m.home = coin() ? m.vault : root / "home";
  m.layered = coin();
  for (const char* folder :
       {"Notes", "Journal", "Registry/ana/questions", "tools/bin", ".git/objects", ".git/refs"})
    fs::create_directories(m.vault / folder);
  fs::create_directories(m.home);
  write_file(m.vault / "Notes/a.md", "a\n");
  write_file(m.vault / "Registry/ana/questions/q.md", "q\n");
  write_file(m.vault / ".git/HEAD", "ref: refs/heads/main\n");
  write_file(m.vault / ".git/config", "");
  const auto set = [&](const char* name, std::optional<std::string> value) {
    m.env.push_back(std::make_unique<::tavrin::testing::ScopedEnv>(name, value));
  };
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL", "TMUX", "TMUX_TMPDIR",
                           "TMPDIR", "CLAUDE_CONFIG_DIR", "CODEX_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    set(name, std::nullopt);
  set("HOME", m.home.string());
  switch (pick(3)) {
    case 0:
      set("XDG_DATA_HOME", std::nullopt);
      m.data = m.home / ".local/share";
      break;
    case 1:
      m.data = root / "data";
      set("XDG_DATA_HOME", m.data.string());
      break;
    default:
      m.data = m.vault / "appdata";
      set("XDG_DATA_HOME", m.data.string());
  }
  const fs::path configs[] = {root / "xdg", m.vault / ".config"};
  set("XDG_CONFIG_HOME", configs[pick(2)].string());
  const std::optional<std::string> tv_configs[] = {
      std::nullopt, (root / "config").string(), (m.vault / "settings").string(),
      (m.vault / ".quobel").string(), (m.vault / "Notes/app settings").string()};
  set("TV_CONFIG_DIR", tv_configs[pick(5)]);
  std::string path;
  if (coin()) fs::create_directories(m.vault / "bin"), path += (m.vault / "bin").string() + ":";
  if (coin()) path += (m.vault / "tools/bin").string() + ":";
  if (coin()) {
    fs::create_directory_symlink(m.vault / "tools/bin", m.vault / "link-bin");
    path += (m.vault / "link-bin").string() + ":";
    m.extra_probes.push_back("link-bin/git");
  }
  if (coin()) fs::create_directories(root / "bin"), path += (root / "bin").string() + ":";
  set("PATH", path + "/usr/bin:/bin");
  std::vector<std::string> closed = {"~/.ssh"};
  if (coin()) closed.push_back((m.vault / "Private").string());  // not made yet
  if (coin()) closed.push_back((m.vault / "Journal").string());
  if (coin()) {
    fs::create_directories(m.vault / "Notes/secret");
    closed.push_back((m.vault / "Notes/secret").string());
  }
  if (coin()) {
    fs::create_directory_symlink(m.vault / "Journal", m.vault / "Diary");
    closed.push_back((m.vault / "Diary").string());
    m.extra_probes.push_back("Diary/x.md");
  }
  if (coin()) {
    closed.push_back((m.vault / "Cafe\u0301").string());
    m.extra_probes.push_back("Caf\u00e9/x.md");
  }
  std::string list = "[";
  for (const std::string& entry : closed) list += (list.size() > 1 ? ", \"" : "\"") + entry + "\"";
  write_file(m.data / "Quobel/private/closed-folders.json", list + "]\n");
  fs::permissions(m.data / "Quobel/private", fs::perms::owner_all, fs::perm_options::replace);
  switch (pick(3)) {
    case 0:
      set("XAUTHORITY", std::nullopt);
      break;
    case 1:
      write_file(m.vault / ".Xauthority", "cookie\n");
      set("XAUTHORITY", (m.vault / ".Xauthority").string());
      break;
    default:
      set("XAUTHORITY", (m.vault / ".Xauthority-not-made").string());
  }
  const fs::path runtime = coin() ? root / "run" : m.vault / ".run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  set("XDG_RUNTIME_DIR", runtime.string());
  if (coin()) write_file(m.home / ".claude/settings.json", "{}\n");
  for (const char* probe :
       {"Notes/x.md", "bin/git", "tools/bin/git", "settings/config.json", ".config/git/config",
        ".local/share/Quobel/private/closed-folders.json", "appdata/Quobel/private/person-token",
        "appdata/Quobel/round-layers/x", "Private/x.md", "Journal/x.md", ".Xauthority",
        ".Xauthority-not-made", ".run/x", ".ssh/authorized_keys", ".claude/settings.json",
        "Registry/ana/questions/q.md", "Notes/app settings/config.json"})
    m.extra_probes.emplace_back(probe);
  return m;
}

// The one rule, made from the plan of the round's own sandbox: over random machines, every place
// the plan keeps from the round (each mount bubblewrap is told of that leaves it unwritable, and
// each closed, read-only or private place the sandbox was given, made or not, in every spelling
// it was given) is one the take refuses, and a note where the round could write is one it takes.
TEST(RoundChangeRule, RefusesEveryPlaceTheRoundsOwnSandboxKeeps) {
  std::mt19937 random(0x5eed41);
  std::size_t kept_seen = 0;
  for (int machine = 0; machine < 100; ++machine) {
    TempDir tmp;
    const fs::path root = fs::canonical(tmp.path());
    DrawnMachine m = draw_machine(root, random);
    SCOPED_TRACE(::testing::Message() << "machine " << machine << ": home " << m.home << ", data " << m.data
                                      << ", layered " << m.layered);
    client::SandboxFacts facts =
        client::login_sandbox_facts(m.home.string(), root / "former/closed-folders.json");
    facts.vault = m.vault;
    facts.session_files = root / "sessions";
    facts.engine_homes = client::engine_homes_in(m.data);
    facts.person_engines = client::person_engine_folders(m.home, m.data);
    fs::create_directories(root / "sessions/own");
    for (const char* part : {"s.git/hooks", "s.git/info", "s.git/objects"})
      fs::create_directories(root / "sessions" / part);
    write_file(root / "sessions/s.git/config", "");
    client::SandboxRequest request;
    request.run = m.layered ? client::SandboxedRun::round : client::SandboxedRun::person_session;
    request.working_folder = m.vault;
    request.own_places = {root / "sessions/own"};
    request.own_repository = root / "sessions/s.git";
    if (m.layered) {
      const fs::path layers = client::round_layers_folder(m.vault);
      if (layers.empty()) {
        // No place outside the vault holds a layer: the round is refused, never started.
        EXPECT_TRUE(lies_in(m.data, m.vault));
        continue;
      }
      EXPECT_FALSE(lies_in(layers, m.vault)) << "a layer inside the tree it is a layer of";
      const fs::path layer = layers / "s.layer";
      for (const char* folder : {"upper", "work", "tmp", "var-tmp", "run", "shm", "home/claude", "home/codex",
                                 "home/cache", "home/npm", "home/state", "browser"})
        fs::create_directories(layer / folder);
      // Its keeper as this very process, whose view of a path is the path itself.
      request.layer = platform::SandboxLayer{m.vault,
                                             layer / "upper",
                                             layer / "work",
                                             {m.vault / "Registry/ana/questions"},
                                             platform::LayerKeeper{::getpid(), 1, 2, 3}};
    }
    const platform::AgentSandbox sandbox = client::agent_run_sandbox(request, facts);
    ASSERT_TRUE(platform::make_read_only_files(sandbox));
    const platform::SandboxPlan plan = platform::plan_sandbox(sandbox, m.vault);
    const std::vector<BwrapMount> mounts = bwrap_mounts(platform::bwrap_argv(plan, {"true"}), plan.program);

    // The take's rule, as the end of the round makes it.
    RoundChangeRule rule = round_change_rule_for(m.vault);
    rule.sandbox = round_sight(plan, m.vault);
    if (!m.layered) rule.registry.clear();

    // What the sandbox was given to keep, as given and link-free, inside the vault.
    std::vector<fs::path> given;
    for (const auto* list : {&sandbox.empty_folders, &sandbox.closed_files, &sandbox.read_only_files,
                             &sandbox.read_only_folders, &sandbox.private_folders})
      for (const fs::path& place : *list) {
        std::error_code ec;
        for (const fs::path& spelt : {place.lexically_normal(), fs::weakly_canonical(place, ec)})
          if (!spelt.empty() && spelt != m.vault && lies_in(spelt, m.vault)) given.push_back(spelt);
      }
    std::vector<fs::path> probes;
    for (const fs::path& probe : m.extra_probes) probes.push_back(m.vault / probe);
    for (const BwrapMount& mount : mounts)
      if (mount.at != m.vault && lies_in(mount.at, m.vault)) probes.push_back(mount.at);
    probes.insert(probes.end(), given.begin(), given.end());
    for (std::size_t i = 0, n = probes.size(); i < n; ++i) probes.push_back(probes[i] / "planted.md");

    for (const fs::path& probe : probes) {
      const std::string path = probe.lexically_relative(m.vault).generic_string();
      const bool kept =
          !bwrap_writable(mounts, probe) ||
          std::any_of(given.begin(), given.end(), [&](const fs::path& g) { return lies_in(probe, g); });
      if (kept) {
        ++kept_seen;
        EXPECT_FALSE(rule.may_change(path))
            << path << " is kept from the round, and its take lets it through";
      }
    }
    // The app's own data, where it lies in the vault, is the app's: the engine homes (the rounds'
    // template, each other kind's), its programs, its records and its Node.js take nothing of a
    // round's, whether the sandbox bound them or its layer showed them.
    if (m.layered && lies_in(m.data, m.vault)) {
      for (const char* place :
           {"Quobel/engines/claude/round/settings.json", "Quobel/engines/codex/round/config.toml",
            "Quobel/engines/claude/attended/projects/-v/s.jsonl", "Quobel/engines/programs/bin/codex",
            "Quobel/engines/cache/round/x", "Quobel/Cache/vaults/v/held-rounds.json",
            "Halvetic/node/bin/node"})
        EXPECT_FALSE(rule.may_change((m.data / place).lexically_relative(m.vault).generic_string()))
            << place << " is the app's, and the round's take lets it through";
    }
    // Where the round writes its notes, the take takes them: a round writes its layer; a session
    // the person watches writes the vault unless it holds the home, data or configuration folder.
    const bool notes = bwrap_writable(mounts, m.vault / "Notes/x.md");
    if (m.layered) {
      EXPECT_TRUE(notes);
    }
    EXPECT_EQ(rule.may_change("Notes/x.md"), notes);
  }
  EXPECT_GT(kept_seen, 1000u);
}

}  // namespace
}  // namespace tavrin::services::round_take
