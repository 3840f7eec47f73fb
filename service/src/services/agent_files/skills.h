// The fixed list of skills the vault gets after its settings are brought up to date. The brand
// skill is not in it: it is installed first, on its own (install_brand_skill).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/agent_files/skill_install.h"

namespace tavrin::services {

struct AgentSkill {
  std::string_view name;
  const std::string* body;
  std::string_view source;  // accepted `source:` value; a trailing "@" accepts any version
  std::vector<SkillReference> references;
};

// bug-report, browser-automation, money-act, after-close, money-pictures, money-data-request,
// money-research, in that order.
const std::vector<AgentSkill>& vault_skills();

// Installs the list in order; the first error ends it.
Result<> install_vault_skills(const std::filesystem::path& vault);

}  // namespace tavrin::services
