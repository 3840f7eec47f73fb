#include "desktop/bridge_script.h"

#include "desktop/web_assets.h"

namespace tavrin::desktop {
namespace {

// Where the world half takes the key of the load.
constexpr std::string_view kKeyMark = "QUOBEL_LOAD_KEY";

}  // namespace

std::string webkit_bridge_script() {
  return load_web_asset("/bridge/webkit-page.js").value_or(std::string());
}

std::string webkit_bridge_world_script(std::string_view secret) {
  std::string script = load_web_asset("/bridge/webkit-world.js").value_or(std::string());
  const auto at = script.find(kKeyMark);
  // Without its mark the half could sign with no key: none is given.
  if (at == std::string::npos) return {};
  return script.replace(at, kKeyMark.size(), secret);
}

}  // namespace tavrin::desktop
