// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

#include "texts/embedded_texts.h"

namespace tavrin::services {

// Fixing the browser tool upstream instead of working around it.
const std::string& browser_ref_contributing() {
  static const std::string text(texts::skill_browser_ref_contributing());
  return text;
}

// Typing, forms and uploads.
const std::string& browser_ref_input_and_forms() {
  static const std::string text(texts::skill_browser_ref_input_and_forms());
  return text;
}

// Controls that need more than a click.
const std::string& browser_ref_page_recipes() {
  static const std::string text(texts::skill_browser_ref_page_recipes());
  return text;
}

// Repairing stuck tabs and a wedged Chrome.
const std::string& browser_ref_renderer_health() {
  static const std::string text(texts::skill_browser_ref_renderer_health());
  return text;
}

// Shell quoting on Windows.
const std::string& browser_ref_windows() {
  static const std::string text(texts::skill_browser_ref_windows());
  return text;
}

}  // namespace tavrin::services
