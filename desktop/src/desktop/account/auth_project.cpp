/*
 * Chooses the sign-in address and key for an edition from values fixed at build time. Built
 * addresses and the one from the environment pass through the same usable_origin check, so neither
 * can bring in an address it refuses.
 */
#include "desktop/account/auth_project.h"

#include <cstdlib>
#include <string_view>

#include "utils/web/web_address.h"

// The addresses and keys come from the build (CMake cache settings QUOBEL_AUTH_URL_<EDITION> and
// QUOBEL_AUTH_ANON_KEY_<EDITION>).
#ifndef QUOBEL_AUTH_URL_QUOBEL
#error "the sign-in projects are set by desktop/CMakeLists.txt"
#endif

namespace tavrin::desktop::account {

using decisions::Edition;

namespace {

// An origin the token may be sent to, without the trailing slash a setting may carry.
std::optional<std::string> usable_origin(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  // Slashes go first, so a setting made only of slashes ends up empty and counts as none.
  if (url.empty() || !utils::https_or_loopback_http(url)) return std::nullopt;
  return std::string(url);
}

// Only the address decides whether there is a project; an empty key is accepted and passed on.
std::optional<AuthProject> built(std::string_view url, std::string_view key) {
  auto origin = usable_origin(url);
  if (!origin) return std::nullopt;
  return AuthProject{std::move(*origin), std::string(key)};
}

}  // namespace

std::optional<AuthProject> auth_project_for_edition(Edition edition) {
  // Without a default label, a compiler that warns about switches can point out an edition added
  // later.
  switch (edition) {
    case Edition::kovrix:
      return built(QUOBEL_AUTH_URL_KOVRIX, QUOBEL_AUTH_ANON_KEY_KOVRIX);
    case Edition::quobel:
      return built(QUOBEL_AUTH_URL_QUOBEL, QUOBEL_AUTH_ANON_KEY_QUOBEL);
    case Edition::brimlo:
      return built(QUOBEL_AUTH_URL_BRIMLO, QUOBEL_AUTH_ANON_KEY_BRIMLO);
    case Edition::nestora:
      return built(QUOBEL_AUTH_URL_NESTORA, QUOBEL_AUTH_ANON_KEY_NESTORA);
    case Edition::tavrin:
    case Edition::sorvel:
    case Edition::pellix:
      break;
  }
  return std::nullopt;
}

std::optional<AuthProject> this_auth_project() {
  auto project = auth_project_for_edition(decisions::kThisEdition);
  if (!project) return std::nullopt;
  // Only the address is replaced: the key stays the built one, and an edition without a project
  // does not gain one from the variable. An unusable value leaves the built address in place.
  if (const char* over = std::getenv("QUOBEL_AUTH_URL"); over && *over)
    if (auto origin = usable_origin(over)) project->url = std::move(*origin);
  return project;
}

}  // namespace tavrin::desktop::account
