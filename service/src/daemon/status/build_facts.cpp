/*
 * Answers which version and build is running, and from which executable. The Info.plist near the
 * executable is searched as plain text for single keys, and the version falls back to the facts
 * stored in the process when the bundle gives none. Values from the bundle are read once and kept,
 * whereas the executable's path and time are looked up on each call.
 */
#include "daemon/status/build_facts.h"

#include <sys/stat.h>

#include "platform/host.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"
#include "utils/process_slot.h"

namespace tavrin::daemon {

namespace fs = std::filesystem;

namespace {
// Built on first use, so it is ready even for a caller that runs during static initialisation.
utils::ProcessSlot<BuildFacts>& facts() {
  static utils::ProcessSlot<BuildFacts> slot;
  return slot;
}

std::optional<fs::path> info_plist_path() {
  std::error_code ec;
  const fs::path exe = platform::current_executable_path(ec);
  if (ec) return std::nullopt;
  // Two levels up: Contents/MacOS/app leads to Contents/Info.plist.
  return exe.parent_path().parent_path() / "Info.plist";
}
}  // namespace

void set_build_facts(BuildFacts f) {
  facts().set(std::move(f));
}

BuildFacts build_facts() {
  return facts().get();
}

std::optional<std::string> read_bundle_info_plist() {
  auto plist = info_plist_path();
  if (!plist) return std::nullopt;
  // A property list is a few kilobytes; anything far larger is not one.
  auto text = utils::file_io::read_text(*plist, std::size_t{1} << 20);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> plist_string_value(std::string_view plist, std::string_view key) {
  const std::string key_element = "<key>" + std::string(key) + "</key>";
  const std::size_t at = plist.find(key_element);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view after = plist.substr(at + key_element.size());
  constexpr std::string_view kOpen = "<string>";
  const std::size_t open = after.find(kOpen);
  const std::size_t close = after.find("</string>");
  // The closing tag must lie behind the whole opening tag, or the length below would wrap. For
  // "<string>1.2</string>" open is 0 and close is 11, which leaves 11 - 0 - 8 = 3 characters.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + kOpen.size())
    return std::nullopt;
  const std::string_view value = text::trim(after.substr(open + kOpen.size(), close - open - kOpen.size()));
  // A blank value counts as missing, which lets app_version fall back.
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::string app_version() {
  // The bundle beside the executable does not change while it runs: read it once, so the
  // health check answers from memory.
  static const std::optional<std::string> bundled = []() -> std::optional<std::string> {
    auto plist = read_bundle_info_plist();
    if (!plist) return std::nullopt;
    return plist_string_value(*plist, "CFBundleShortVersionString");
  }();
  // The fallback is not cached, so facts set after the first call still show.
  return bundled ? *bundled : build_facts().version;
}

std::optional<std::string> bundle_build_number() {
  // A failed read is remembered too and not tried again while the process runs.
  static const std::optional<std::string> build = []() -> std::optional<std::string> {
    auto plist = read_bundle_info_plist();
    if (!plist) return std::nullopt;
    return plist_string_value(*plist, "CFBundleVersion");
  }();
  return build;
}

ExecutableFacts executable_facts() {
  ExecutableFacts out;
  std::error_code ec;
  const fs::path exe = platform::current_executable_path(ec);
  if (ec) return out;
  out.path = text::utf8_lossy(exe.native());
  struct stat st {};
  // When stat fails or the time lies before 1970, the path is still returned and the time keeps
  // its default.
  if (::stat(exe.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0) out.mtime = st.st_mtim.tv_sec;
  return out;
}

}  // namespace tavrin::daemon
