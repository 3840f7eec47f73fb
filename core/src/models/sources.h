// Cloud and device sources of an identity's files (their folders: source_folders.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace tavrin::models {

// Holds plain records for where files come from, each paired with a describe function that names
// its fields to a visitor. A device owns its partitions by value, and both kinds of source refer
// to an identity only by its id, so nothing here checks that the identity exists. Equality
// compares every member, so two sources that differ only in last_seen are unequal.
struct CloudSource {
  std::string id;
  std::string identity_id;
  std::string provider;  // free text: "icloud", "google-drive", ...; also a folder name
  std::string label;
  std::optional<std::string> auth_token;
  std::vector<std::string> known_tokens;
  std::vector<std::string> content_types;
  std::string created_at;
  std::string last_seen;
  friend bool operator==(const CloudSource&, const CloudSource&) = default;
};

// Takes the record by mutable reference, so the visitor is not limited to reading. The quoted keys
// are separate from the member names: renaming a member leaves them as they are.
template <class V>
void describe(V& v, CloudSource& r) {
  using codec::field;
  v.record("CloudSource");
  v(field("id", r.id));
  v(field("identity_id", r.identity_id));
  v(field("provider", r.provider));
  v(field("label", r.label));
  v(field("auth_token", r.auth_token).or_default());
  v(field("known_tokens", r.known_tokens).or_default());
  v(field("content_types", r.content_types).or_default());
  v(field("created_at", r.created_at));
  v(field("last_seen", r.last_seen));
}

struct Partition {
  std::string name;  // also a folder name
  std::optional<std::string> mount_point;
  std::optional<std::string> volume_uuid;
  friend bool operator==(const Partition&, const Partition&) = default;
};

template <class V>
void describe(V& v, Partition& r) {
  using codec::field;
  v.record("Partition");
  v(field("name", r.name));
  v(field("mount_point", r.mount_point).or_default());
  v(field("volume_uuid", r.volume_uuid).or_default());
}

struct DeviceSource {
  std::string id;
  std::string identity_id;
  std::string device_name;  // a slug; also a folder name
  std::string label;
  // Order counts in equality: the same partitions in another sequence make two devices unequal.
  std::vector<Partition> partitions;
  std::string created_at;
  // Optional here, unlike in CloudSource, so a device can be without one.
  std::optional<std::string> last_seen;
  friend bool operator==(const DeviceSource&, const DeviceSource&) = default;
};

template <class V>
void describe(V& v, DeviceSource& r) {
  using codec::field;
  v.record("DeviceSource");
  v(field("id", r.id));
  v(field("identity_id", r.identity_id));
  v(field("device_name", r.device_name));
  v(field("label", r.label));
  v(field("partitions", r.partitions).or_default());
  v(field("created_at", r.created_at));
  v(field("last_seen", r.last_seen).or_default());
}

}  // namespace tavrin::models
