/*
 * Joins each skill's name, text, accepted source and reference files into one fixed list, and
 * writes that list into a vault. The list is built on first use, which also makes every text it
 * points to, and is then shared by all callers. Installing walks it in order and hands each entry
 * to install_skill, stopping at the first error.
 */
#include "services/agent_files/skills.h"

#include "services/agent_files/skill_texts.h"

namespace tavrin::services {

const std::vector<AgentSkill>& vault_skills() {
  // Each body is a pointer to a static string inside its own function. Those strings are complete
  // before this list is, so at exit they are destroyed after it and the pointers hold as long as
  // the list does. The browser skill's source ends in "@" and so accepts any version; the others
  // name one exactly.
  static const std::vector<AgentSkill> skills{
      {"bug-report", &skill_body_bug_report(), "ardwyn/tavrin@0.11.0", {}},
      {"browser-automation",
       &skill_body_browser_automation(),
       "ardwyn/browser-automation@",
       {{"references/contributing.md", browser_ref_contributing()},
        {"references/input-and-forms.md", browser_ref_input_and_forms()},
        {"references/page-recipes.md", browser_ref_page_recipes()},
        {"references/renderer-health.md", browser_ref_renderer_health()},
        {"references/windows.md", browser_ref_windows()}}},
      {"money-act", &skill_body_money_act(), "ardwyn/quobel@0.1.0", {}},
      {"after-close", &skill_body_after_close(), "ardwyn/quobel@0.1.0", {}},
      {"money-pictures", &skill_body_money_pictures(), "ardwyn/quobel@0.1.0", {}},
      {"money-data-request", &skill_body_money_data_request(), "ardwyn/quobel@0.1.0", {}},
      {"money-research", &skill_body_money_research(), "ardwyn/quobel@0.1.0", {}},
  };
  return skills;
}

Result<> install_vault_skills(const std::filesystem::path& vault) {
  // There is no undo here: if the third skill fails, the first two stay installed and the later
  // ones are not tried.
  for (const AgentSkill& skill : vault_skills()) {
    // The error is returned as install_skill gave it, with no skill name added at this point.
    if (auto installed = install_skill(vault, skill.name, *skill.body, skill.source, skill.references);
        !installed)
      return installed;
  }
  return {};
}

}  // namespace tavrin::services
