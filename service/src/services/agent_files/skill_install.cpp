/*
 * Writes skills into the vault's .claude/skills folder while leaving alone those a person has
 * taken over. install_skill first asks skill_source_is_ours about an existing SKILL.md, then
 * writes the body, then the references, and last prunes old ones. install_brand_skill feeds it the
 * brand skill and afterwards clears the root reference files that the skill replaces.
 */
#include "services/agent_files/skill_install.h"

#include <fmt/core.h>

#include <system_error>

#include "base/log.h"
#include "decisions/using_the_app/using_the_app.h"
#include "services/agent_files/instructions.h"
#include "services/agent_files/skill_texts.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"

namespace tavrin::services {
namespace fs = std::filesystem;
namespace {
constexpr std::string_view kLog = "tavrin::services::vault_service";
}  // namespace

bool skill_source_is_ours(std::string_view text, std::string_view expected) {
  auto span = text::find_frontmatter(
      text, {.byte_order_mark = false, .close = text::FenceLine::prefix, .close_ends_text = true});
  if (!span) return false;
  std::string_view front =
      text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin);
  while (true) {
    size_t nl = front.find('\n');
    std::string_view line = front.substr(0, nl);
    if (line.starts_with("source:")) {
      std::string_view value = text::trim_ascii(line.substr(7));
      value = text::trim_ascii(text::trim_chars(text::trim_chars(value, "\""), "'"));
      // An empty value decides nothing, and the search goes on to the next line.
      if (!value.empty()) {
        if (value == expected) return true;
        return expected.ends_with('@') && value.starts_with(expected);
      }
    }
    if (nl == std::string_view::npos) return false;
    front.remove_prefix(nl + 1);
  }
}

Result<> install_skill(const fs::path& vault, std::string_view name, std::string_view body,
                       std::string_view source, const std::vector<SkillReference>& references) {
  const fs::path dir = vault / ".claude" / "skills" / fs::path(name);
  const fs::path skill_md = dir / "SKILL.md";
  if (utils::file_io::entry_exists(skill_md)) {
    auto text = utils::file_io::read_utf8_text(skill_md);
    // A SKILL.md that exists but cannot be read counts as the person's, so doubt leads to keeping
    // it.
    if (!text || !skill_source_is_ours(*text, source)) {
      TV_INFO(kLog, "Preserving user-edited {} skill at {} (source line missing or unrecognized)", name,
              skill_md.string());
      return {};
    }
  }
  if (auto made = utils::file_io::make_dirs(dir); !made)
    return fail(std::move(made.error()).context(fmt::format("Failed to create .claude/skills/{}/", name)));
  // SKILL.md goes first: if a reference fails afterwards, the source line on disk is already the
  // new one, and the next run can pass the check and try again.
  if (auto written = utils::file_io::write_text(skill_md, body); !written)
    return fail(std::move(written.error()).context(fmt::format("Failed to write {} SKILL.md", name)));
  for (const SkillReference& ref : references) {
    const fs::path target = dir / ref.path;
    if (auto made = utils::file_io::make_dirs(target.parent_path()); !made)
      return fail(std::move(made.error()));
    if (auto written = utils::file_io::write_text(target, ref.text); !written)
      return fail(std::move(written.error()).context(fmt::format("Failed to write {} {}", name, ref.path)));
  }
  // References of an older version that this one no longer carries; other files are the person's.
  std::error_code ec;
  // A skill without a references folder sets `ec`, and pruning is skipped.
  fs::directory_iterator it(dir / "references", ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // Built with a forward slash to compare with SkillReference::path, so a reference must be
      // given as "references/x.md" or it would be deleted right after being written.
      const std::string relative = "references/" + it->path().filename().string();
      if (!relative.ends_with(".md")) continue;
      bool carried = false;
      for (const SkillReference& ref : references) carried = carried || ref.path == relative;
      if (carried) continue;
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
  TV_INFO(kLog, "Installed/refreshed {} skill at {}", name, skill_md.string());
  return {};
}

Result<> install_brand_skill(const fs::path& vault) {
  if (!utils::file_io::resolves(vault)) {
    TV_DEBUG(kLog, "Tavrin folder doesn't exist yet, skipping reference file update");
    return {};
  }
  std::vector<SkillReference> references{
      {"references/using-the-app.md", decisions::using_the_app_text(decisions::kThisEdition)}};
  std::error_code ignored;
  fs::remove(vault / ".claude" / "skills" / "quobel" / "references" / "life-domains.md", ignored);
  // An error returns before the loop below, so the old reference files are not deleted while the
  // skill that replaces them is missing. A preserved skill counts as success, and the loop then
  // runs.
  if (auto installed = install_skill(vault, "quobel", brand_skill_body(), "ardwyn/quobel@", references);
      !installed)
    return installed;
  for (std::string_view legacy : kLegacyReferenceNames) {
    const fs::path file = vault / legacy;
    if (!utils::file_io::entry_exists(file)) continue;
    std::error_code ec;
    fs::remove(file, ec);
    // A file that cannot be removed is only logged; the others are still tried and the result
    // stays success.
    if (ec) {
      TV_WARN(kLog, "Could not remove {}: {}", file.string(), utils::io_error(ec).to_string());
    } else {
      TV_INFO(kLog, "Removed {}: the brand skill replaces it", file.string());
    }
  }
  return {};
}

}  // namespace tavrin::services
