// One tool the agent rounds need, as an item of `tools` in the answer of GET /prerequisites.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "codec/describe.h"

namespace tavrin::daemon::server {

// `unusable`: installed, but it cannot do its work here (the agents' sandbox where the kernel
// refuses it); the install note says why.
enum class Availability { installed, missing, unknown, unusable };
constexpr auto describe_enum(Availability) {
  using W = codec::EnumWord<Availability>;
  return std::array{W{Availability::installed, "installed"}, W{Availability::missing, "missing"},
                    W{Availability::unknown, "unknown"}, W{Availability::unusable, "unusable"}};
}

struct Prerequisite {
  std::string id;
  std::string label;
  std::optional<std::string> path;  // null when the tool was not found
  Availability status = Availability::unknown;
  std::string install_hint;
  std::string install_note;
  std::string install_url;
};
template <class V>
void describe(V& v, Prerequisite& r) {
  v.record("Prerequisite");
  v(codec::field("id", r.id));
  v(codec::field("label", r.label));
  v(codec::field("path", r.path));
  v(codec::field("status", r.status));
  v(codec::field("install_hint", r.install_hint));
  v(codec::field("install_note", r.install_note));
  v(codec::field("install_url", r.install_url));
}

}  // namespace tavrin::daemon::server
