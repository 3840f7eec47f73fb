/*
 * Builds the folder tree and starter files of a vault, either in one go for a new data folder or
 * piece by piece for the features that are switched on. Both entry points run their steps in order
 * and return the first error, leaving whatever was already made in place; a later pass picks up
 * from there because folder creation and seeding accept what exists. The one exception is the home
 * guard, whose failure is only logged. Folders come before the notes inside them, and CLAUDE.md
 * comes before the step that repoints it.
 */
#include "services/vault_layout/vault_structure.h"

#include <fmt/core.h>

#include <system_error>

#include "base/log.h"
#include "decisions/money_round/books_folders.h"
#include "models/app_features.h"
#include "services/agent_files/agent_settings.h"
#include "services/agent_files/instructions.h"
#include "services/agent_files/skill_install.h"
#include "services/agent_files/skills.h"
#include "services/home_guard/install.h"
#include "utils/files/file_io.h"
#include "utils/files/paths.h"

namespace tavrin::services {
namespace fs = std::filesystem;

// The header's extern declaration gives this const external linkage; without it the definition
// would be local to this source file. The test pins the length at 163 bytes, so an edit to the
// text has to change that number too.
const std::string_view kInboxSeed =
    "# Inbox\n"
    "\n"
    "Tasks extracted from voice memos and Review Mode land here.\n"
    "\n"
    "## Urgent / Time-Sensitive\n"
    "\n\n"
    "## This Week\n"
    "\n\n"
    "## Someday / Maybe\n"
    "\n\n"
    "---\n"
    "_Last processed: never_\n";

// Pinned at 237 bytes by the test. An edit reaches only vaults where orientation-board.md is
// absent, because an existing note is left alone.
const std::string_view kOrientationBoardSeed =
    "# Orientation Board\n"
    "\n"
    "Current context and priorities across time horizons.\n"
    "\n"
    "## Right Now (5m)\n\n\n"
    "## This Hour\n\n\n"
    "## Today\n\n\n"
    "## This Week\n\n\n"
    "## This Month\n\n\n"
    "## This Quarter\n\n\n"
    "## This Year\n\n\n"
    "---\n"
    "_Updated by Claude during scheduled processing_\n";

const std::string_view kMoneyReadmeSeed =
    "# Money\n"
    "\n"
    "What Quobel reads and writes, in plain markdown: `round.md` for the current round, `rows/` for every "
    "transaction named and sorted, one table per month, `evidence/` and `lines/` for what proved a name and "
    "what was fetched behind it, `reports/` for where the money went, one file per month, quarter and year, "
    "`ledger.md` for every recurring commitment and the running total, `items/` one file per commitment, "
    "`actions.md` for what was approved and verified, `raw/` for the exports taken from your banks. All of "
    "it stays on this computer.\n";

namespace {
constexpr std::string_view kLog = "tavrin::services::vault_service";

// Names relative to the money folder. That folder is not listed itself, as making the first
// subfolder also makes its parents.
constexpr const char* kMoneySubfolders[] = {"items", "reports", "rows", "evidence", "lines", "asks", "raw"};

// Wraps the file-system error in `context`, which becomes the outermost message while the original
// stays as the root cause.
Result<> make_dir(const fs::path& dir, std::string_view context) {
  if (auto made = utils::file_io::make_dirs(dir); !made)
    return fail(std::move(made.error()).context(std::string(context)));
  return {};
}

// Notes/<sub>, failing with "Failed to create Notes/<sub>".
Result<> make_notes_dir(const fs::path& notes, std::string_view sub) {
  return make_dir(notes / sub, fmt::format("Failed to create Notes/{}", sub));
}

// Writes a seed note only where nothing stands yet.
Result<> seed_note(const fs::path& file, std::string_view text, std::string_view name) {
  // Existence alone decides, not content: a note the user has emptied stays empty, while a deleted
  // one is written again on the next pass.
  if (utils::file_io::entry_exists(file)) return {};
  if (auto written = utils::file_io::write_text(file, text); !written)
    return fail(std::move(written.error()).context(fmt::format("Failed to create {}", name)));
  TV_INFO(kLog, "Created {}", name);
  return {};
}

Result<> seed_inbox(const fs::path& notes) {
  return seed_note(notes / "todos" / "inbox.md", kInboxSeed, "todos/inbox.md");
}

Result<> seed_orientation_board(const fs::path& notes) {
  return seed_note(notes / "orientation-board.md", kOrientationBoardSeed, "orientation-board.md");
}

// Has no existence check of its own, so each caller must test for CLAUDE.md first to keep a user's
// own text.
Result<> write_new_instructions(const fs::path& file) {
  if (auto written = utils::file_io::write_text(file, render_agent_instructions()); !written)
    return fail(std::move(written.error()).context("Failed to create CLAUDE.md"));
  TV_INFO(kLog, "Created new CLAUDE.md at root");
  return {};
}

const char* word(bool b) {
  return b ? "true" : "false";
}

// The agent's files, in order; the home guard is the one step whose failure does not end it.
Result<> ensure_agent_files(const fs::path& vault) {
  // The brand skill goes in before CLAUDE.md, so a failure here leaves no new instruction file
  // behind.
  if (auto r = install_brand_skill(vault); !r) return r;
  const fs::path instructions = vault / "CLAUDE.md";
  if (!utils::file_io::entry_exists(instructions))
    if (auto r = write_new_instructions(instructions); !r) return r;
  // Runs after the write above, so a CLAUDE.md created in this pass is repointed at once: its
  // mention of .quobel-reference.md becomes .claude/skills/quobel/SKILL.md. An older file gets the
  // same treatment.
  repoint_agent_instructions(vault);
  if (auto r = clean_mcp_server_list(vault); !r) return r;
  if (auto r = update_agent_settings(vault, utils::daemon_home_dir(), utils::app_logs_dir()); !r) return r;
  // Logged rather than returned, so that a settings file the guard cannot work with does not keep
  // the vault from getting its skills and money folder below.
  if (auto r = apply_never_read_guard(vault); !r) TV_ERROR(kLog, "home guard: {}", r.error().to_string());
  if (auto r = install_vault_skills(vault); !r) return r;
  return ensure_money_folder(vault);
}
}  // namespace

bool vault_notes_is_symlink(const fs::path& vault) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link still counts. The error code
  // overload keeps a missing path from throwing, and the status it then returns is not a symlink.
  return fs::is_symlink(fs::symlink_status(vault / "Notes", ec));
}

Result<> create_notes_seed_tree(const fs::path& notes) {
  for (std::string_view sub : {"life/days", "life/weeks", "life/months", "life/years",
                               "life/time-tracking-rollups", "time-logs", "todos", "diary", ".obsidian"})
    if (auto r = make_notes_dir(notes, sub); !r) return r;
  if (auto r = seed_inbox(notes); !r) return r;
  if (auto r = seed_orientation_board(notes); !r) return r;
  TV_INFO(kLog, "Created Notes folder at {}", notes.string());
  return {};
}

Result<> fallback_regular_notes_folder(const fs::path& vault) {
  TV_WARN(kLog, "Mobile sync symlinks not supported on this platform, creating regular Notes folder");
  return create_notes_seed_tree(vault / "Notes");
}

Result<> ensure_money_folder(const fs::path& vault) {
  // With no second argument the books land in <vault>/Notes/money.
  const fs::path money = decisions::money_books_dir(vault, std::nullopt);
  for (const char* sub : kMoneySubfolders)
    if (auto r = utils::file_io::make_dirs(money / sub); !r) return r;
  const fs::path readme = money / "README.md";
  // The README is tested after the subfolders, so a vault that already has one still gets any
  // missing subfolder.
  if (utils::file_io::entry_exists(readme)) return {};
  return utils::file_io::write_text(readme, kMoneyReadmeSeed);
}

Result<> create_vault_structure(const fs::path& path, bool mobile_sync) {
  if (auto r = make_dir(path, "Failed to create data directory"); !r) return r;
  if (auto r = make_dir(path / "Registry", "Failed to create Registry directory"); !r) return r;
  if (auto r = make_dir(path / "Media", "Failed to create Media directory"); !r) return r;
  // Both branches build the same tree under Notes; the mobile-sync one merely logs a warning
  // first.
  if (auto r = mobile_sync ? fallback_regular_notes_folder(path) : create_notes_seed_tree(path / "Notes"); !r)
    return r;
  if (auto r = install_brand_skill(path); !r) return r;
  // CLAUDE.md is written here as rendered, without repointing. That happens in the first
  // ensure_vault_structure pass with claude_code on.
  const fs::path instructions = path / "CLAUDE.md";
  if (utils::file_io::entry_exists(instructions)) {
    TV_INFO(kLog, "Preserving existing CLAUDE.md at {}", instructions.string());
  } else if (auto r = write_new_instructions(instructions); !r) {
    return r;
  }
  TV_INFO(kLog, "Data folder created at {} (mobile_sync={}, brand=quobel)", path.string(), word(mobile_sync));
  return {};
}

Result<> ensure_vault_structure(const fs::path& vault, const models::AppFeatures& features,
                                bool notes_is_symlink) {
  if (auto r = make_dir(vault / "Registry", "Failed to create Registry directory"); !r) return r;
  if (auto r = make_dir(vault / "Media", "Failed to create Media directory"); !r) return r;

  // With all four switches off, Notes is not touched at all, and a vault gets just Registry and
  // Media.
  if (features.capture_time_logs || features.generate_rollups || features.time_reporting ||
      features.claude_code) {
    const fs::path notes = vault / "Notes";
    // Three cases. A link whose target is missing gets the full classic tree, attempted through
    // the link. A missing Notes without a link becomes a plain folder. A Notes that resolves, be
    // it a folder or a working link, is used as it is.
    if (notes_is_symlink && !utils::file_io::resolves(notes)) {
      if (auto r = fallback_regular_notes_folder(vault); !r) return r;
    } else if (!utils::file_io::resolves(notes)) {
      if (auto r = make_dir(notes, "Failed to create Notes directory"); !r) return r;
    }
    // From here to the end of the block each step runs whichever case applied above, so a linked
    // folder also receives .obsidian, people and places.
    if (auto r = make_dir(notes / ".obsidian", "Failed to create Notes/.obsidian"); !r) return r;
    for (std::string_view sub : {"life/people", "life/places"})
      if (auto r = make_notes_dir(notes, sub); !r) return r;
    if (features.generate_rollups) {
      for (std::string_view sub : {"life/days", "life/weeks", "life/months", "life/years"})
        if (auto r = make_notes_dir(notes, sub); !r) return r;
      if (auto r = seed_orientation_board(notes); !r) return r;
    }
    if (features.time_reporting)
      if (auto r = make_notes_dir(notes, "life/time-tracking-rollups"); !r) return r;
    if (features.capture_time_logs)
      for (std::string_view sub : {"parsed-time-logs", "time-logs"})
        if (auto r = make_notes_dir(notes, sub); !r) return r;
    if (features.claude_code) {
      for (std::string_view sub : {"diary", "todos"})
        if (auto r = make_notes_dir(notes, sub); !r) return r;
      if (auto r = seed_inbox(notes); !r) return r;
      if (auto r = ensure_agent_files(vault); !r) return r;
    }
  }

  TV_INFO(kLog, "Feature folders ensured at {} (rollups={}, time_logs={}, time_reporting={}, claude_code={})",
          vault.string(), word(features.generate_rollups), word(features.capture_time_logs),
          word(features.time_reporting), word(features.claude_code));
  return {};
}

}  // namespace tavrin::services
