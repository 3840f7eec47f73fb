// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

#include <fmt/format.h>

#include "texts/embedded_texts.h"
#include "utils/app_names.h"

namespace tavrin::services {

// Sending a problem report to the maker, only with the person's approval.
const std::string& skill_body_bug_report() {
  static const std::string text =
      fmt::format(fmt::runtime(texts::skill_bug_report()), fmt::arg("calling", calling_the_app_paragraph()),
                  fmt::arg("app_cli", utils::kServiceExecutableName));
  return text;
}

}  // namespace tavrin::services
