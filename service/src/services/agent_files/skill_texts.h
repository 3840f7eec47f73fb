// The texts of the agent skills this build carries: each SKILL.md body with its frontmatter,
// and the reference files of the browser skill, kept as files under texts/ and filled once on
// first use.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::services {

// The skill texts' "{app_cli}" is filled once, with the service program's name, as each text is
// made.

// The "Calling the app" paragraph placed right after the title of every skill that names the
// app's tools.
std::string_view calling_the_app_paragraph();

const std::string& brand_skill_body();
const std::string& skill_body_bug_report();
const std::string& skill_body_browser_automation();
const std::string& skill_body_money_act();
const std::string& skill_body_after_close();
const std::string& skill_body_money_pictures();
const std::string& skill_body_money_data_request();
const std::string& skill_body_money_research();

const std::string& browser_ref_contributing();
const std::string& browser_ref_input_and_forms();
const std::string& browser_ref_page_recipes();
const std::string& browser_ref_renderer_health();
const std::string& browser_ref_windows();

}  // namespace tavrin::services
