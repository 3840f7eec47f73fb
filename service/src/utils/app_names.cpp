/*
 * Settles the process's names from the environment and the host, each kept in a function-local
 * static so that the first call fixes it and later calls return the same object. The rules
 * themselves are separate functions of their arguments, which can be called with different inputs
 * in one process.
 */
#include "utils/app_names.h"

#include <cstdlib>

#include "platform/host.h"
#include "text/case.h"
#include "text/utf8.h"

namespace tavrin::utils {
namespace {

std::string env_or(const char* name, const char* fallback) {
  return name_from_environment(std::getenv(name), fallback);
}

}  // namespace

std::string name_from_environment(const char* value, std::string_view fallback) {
  if (value == nullptr || *value == '\0' || !text::is_valid_utf8(value)) return std::string(fallback);
  return value;
}

const std::string& app_name() {
  static const std::string name = env_or("TAVRIN_APP_NAME", "Quobel");
  return name;
}

const std::string& bundle_id() {
  static const std::string id = name_from_environment(std::getenv("TAVRIN_BUNDLE_ID"), kEditionBundleId);
  return id;
}

std::string machine_name_from_host(std::string_view host) {
  constexpr std::string_view kLocal = ".local";
  // The size test comes first, as the subtraction would wrap for a host shorter than the suffix.
  if (host.size() >= kLocal.size() && host.substr(host.size() - kLocal.size()) == kLocal)
    host.remove_suffix(kLocal.size());
  std::string slug;
  bool pending_dash = false;
  for (unsigned char c : host) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      pending_dash = true;
      continue;
    }
    // The dash waits for the next kept character, so none leads or trails: "--a__b-" gives "a-b".
    if (pending_dash && !slug.empty()) slug += '-';
    pending_dash = false;
    slug += text::ascii_lower(c);
  }
  return slug.empty() ? "unknown-mac" : slug;
}

const std::string& machine_name() {
  static const std::string name = machine_name_from_host(platform::host_name().value_or(""));
  return name;
}

}  // namespace tavrin::utils
