// The paragraph shared by every skill that calls the app's tools through its command line.
#include "services/agent_files/skill_texts.h"

#include <fmt/format.h>

#include "texts/embedded_texts.h"
#include "utils/app_names.h"

namespace tavrin::services {

std::string_view calling_the_app_paragraph() {
  static const std::string text = fmt::format(fmt::runtime(texts::skill_calling_the_app()),
                                              fmt::arg("app_cli", utils::kServiceExecutableName));
  return text;
}

}  // namespace tavrin::services
