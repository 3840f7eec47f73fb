// Identities (profiles whose records the vault keeps) and known accounts of the configuration.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace tavrin::models {

struct Identity {
  std::string id;  // also the identity's folder name under the registry
  std::string display_name;
  std::string created_at;  // text, never parsed
  bool is_default = false;
  std::optional<std::string> demo_dataset_root;
  friend bool operator==(const Identity&, const Identity&) = default;
};

template <class V>
void describe(V& v, Identity& r) {
  using codec::field;
  v.record("Identity");
  v(field("id", r.id));
  v(field("display_name", r.display_name));
  v(field("created_at", r.created_at));
  v(field("is_default", r.is_default).or_default());
  v(field("demo_dataset_root", r.demo_dataset_root).or_default());
}

// An account met on this machine; kept as read and written back unchanged.
struct AccountInfo {
  std::string id;
  std::string name;
  std::string folder_name;
  std::string token;
  std::string token_source;
  std::string first_seen;
  std::string last_seen;
  friend bool operator==(const AccountInfo&, const AccountInfo&) = default;
};

template <class V>
void describe(V& v, AccountInfo& r) {
  using codec::field;
  v.record("AccountInfo");
  v(field("id", r.id));
  v(field("name", r.name));
  v(field("folder_name", r.folder_name).or_default());
  v(field("token", r.token));
  v(field("token_source", r.token_source));
  v(field("first_seen", r.first_seen));
  v(field("last_seen", r.last_seen));
}

// The first identity whose id equals `active_id` byte for byte; null when none does.
const Identity* find_identity(const std::vector<Identity>& identities,
                              const std::optional<std::string>& active_id);

}  // namespace tavrin::models
