/*
 * Answers what the running program is: version, build number and executable. The version and build
 * number come from the Info.plist of the enclosing bundle, each cached on first use; the version
 * falls back to the facts that the entry point stored in a process-wide slot.
 */
#include "daemon/status/build_facts.h"

#include <sys/stat.h>

#include <pugixml.hpp>

#include "platform/host.h"
#include "utils/process_slot.h"
#include "utils/utf8.h"

namespace tavrin::daemon {

namespace fs = std::filesystem;

namespace {
utils::ProcessSlot<BuildFacts>& facts() {
  static utils::ProcessSlot<BuildFacts> slot;
  return slot;
}

std::optional<fs::path> info_plist_path() {
  std::error_code ec;
  const fs::path exe = platform::current_executable_path(ec);
  if (ec) return std::nullopt;
  // For X.app/Contents/MacOS/tool this gives X.app/Contents/Info.plist.
  return exe.parent_path().parent_path() / "Info.plist";
}
}  // namespace

void set_build_facts(BuildFacts f) { facts().set(std::move(f)); }

BuildFacts build_facts() { return facts().get(); }

std::optional<std::string> plist_string(const fs::path& plist, const std::string& key) {
  pugi::xml_document doc;
  if (!doc.load_file(plist.c_str())) return std::nullopt;
  pugi::xml_node dict = doc.child("plist").child("dict");
  // In a property list a key and its value are neighbouring siblings, so the value is the element
  // after the matching `key`. The first match decides: if an `integer` follows it, the result is
  // none.
  for (pugi::xml_node node = dict.first_child(); node; node = node.next_sibling()) {
    if (std::string_view(node.name()) != "key" || key != node.child_value()) continue;
    pugi::xml_node value = node.next_sibling();
    if (std::string_view(value.name()) != "string") return std::nullopt;
    return std::string(value.child_value());
  }
  return std::nullopt;
}

std::string app_version() {
  // The bundle beside the executable does not change while it runs: read it once, so the
  // health check answers from memory.
  static const std::optional<std::string> bundled = []() -> std::optional<std::string> {
    auto plist = info_plist_path();
    if (!plist) return std::nullopt;
    return plist_string(*plist, "CFBundleShortVersionString");
  }();
  // Only the bundle lookup is cached, including a failed one. The fallback is read on each call,
  // so facts set later still show.
  return bundled ? *bundled : build_facts().version;
}

std::optional<std::string> bundle_build_version() {
  static const std::optional<std::string> build = []() -> std::optional<std::string> {
    auto plist = info_plist_path();
    if (!plist) return std::nullopt;
    return plist_string(*plist, "CFBundleVersion");
  }();
  return build;
}

ExecutableFacts executable_facts() {
  ExecutableFacts out;
  std::error_code ec;
  const fs::path exe = platform::current_executable_path(ec);
  if (ec) return out;
  out.path = utils::utf8_lossy(exe.native());
  struct stat st {};
  // A failed stat or a time before the epoch leaves `mtime` empty, while the path is still
  // reported.
  if (::stat(exe.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0) out.mtime = st.st_mtim.tv_sec;
  return out;
}

}  // namespace tavrin::daemon
