// The parameter records of the tools that manage identities, their cloud and device sources,
// the configuration, the person's language and the vault's sync. The descriptions are what an
// agent reads before it calls the tool; the handlers apply the defaults they announce.
// Include from .cpp files only (`update_config` holds a JSON value).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::mcp {

struct CreateIdentityParams {
  std::string id;
  std::string display_name;
  std::optional<bool> set_active;
  std::optional<std::string> demo_dataset_root;
};

template <class V>
void describe(V& v, CreateIdentityParams& r) {
  using codec::field;
  v.record("CreateIdentityParams");
  v(field("id", r.id).doc("Slug ID for the identity (e.g., \"anna-personal\", \"family-shared\")"));
  v(field("display_name", r.display_name).doc("Display name (e.g., \"Anna (personal)\", \"Family Shared\")"));
  v(field("set_active", r.set_active).doc("Set as active identity (default true)"));
  v(field("demo_dataset_root", r.demo_dataset_root)
        .or_default()
        .doc("Path to a checked-out `quobel-demo-household` dataset repo root.\n"
             "When set, this identity is fixture-backed (photos/voice memos read\n"
             "from that dataset instead of PhotoKit/Apple Voice Memos) — `id` must\n"
             "match a `generate/photos/manifests/{id}.yaml` in that repo. Omit for\n"
             "a normal, real identity (the default)."));
}

struct AddCloudSourceParams {
  std::string identity_id;
  std::string provider;
  std::string label;
  std::optional<std::vector<std::string>> content_types;
};

template <class V>
void describe(V& v, AddCloudSourceParams& r) {
  using codec::field;
  v.record("AddCloudSourceParams");
  v(field("identity_id", r.identity_id).doc("Identity ID to add the source to"));
  v(field("provider", r.provider)
        .doc("Cloud provider (e.g., \"icloud\", \"google-drive\", \"google-photos\", \"dropbox\")"));
  v(field("label", r.label).doc("Display label (e.g., \"iCloud Photos\", \"Google Drive Work\")"));
  v(field("content_types", r.content_types)
        .doc("Content types to enable (e.g., [\"photos\", \"voice\", \"files\"])"));
}

// One partition of a device source. Also read from an array of exactly its three values.
struct McpPartitionInput {
  std::string name;
  std::optional<std::string> mount_point;
  std::optional<std::string> volume_uuid;
};

template <class V>
void describe(V& v, McpPartitionInput& r) {
  using codec::field;
  v.record("McpPartitionInput");
  v(field("name", r.name).doc("Partition name slug (e.g., \"main\", \"photos-backup\")"));
  v(field("mount_point", r.mount_point).doc("Mount point path (e.g., \"/Volumes/Archive Drive\")"));
  v(field("volume_uuid", r.volume_uuid).doc("Volume UUID for auto-detection when plugged in"));
}

struct AddDeviceSourceParams {
  std::string identity_id;
  std::string device_name;
  std::string label;
  std::vector<McpPartitionInput> partitions;
};

template <class V>
void describe(V& v, AddDeviceSourceParams& r) {
  using codec::field;
  v.record("AddDeviceSourceParams");
  v(field("identity_id", r.identity_id).doc("Identity ID to add the source to"));
  v(field("device_name", r.device_name)
        .doc("Device name slug (e.g., \"archive-drive\", \"macbook-pro-2024\")"));
  v(field("label", r.label).doc("Display label (e.g., \"Archive Drive\", \"MacBook Pro 2024\")"));
  v(field("partitions", r.partitions).doc("Partitions on the device"));
}

// Shared by `remove_cloud_source` and `remove_device_source`.
struct RemoveSourceParams {
  std::string source_id;
};

template <class V>
void describe(V& v, RemoveSourceParams& r) {
  v.record("RemoveSourceParams");
  v(codec::field("source_id", r.source_id).doc("Source ID to remove"));
}

struct SetActiveIdentityParams {
  std::string id;
};

template <class V>
void describe(V& v, SetActiveIdentityParams& r) {
  v.record("SetActiveIdentityParams");
  v(codec::field("id", r.id).doc("Identity ID to set as active"));
}

// `updates` is taken over as it came; the handler lays its keys over the configuration.
struct UpdateConfigParams {
  nlohmann::json updates;
};

template <class V>
void describe(V& v, UpdateConfigParams& r) {
  v.record("UpdateConfigParams");
  v(codec::field("updates", r.updates)
        .doc("JSON object with config fields to update (merged into current config)"));
}

struct SetLanguageParams {
  std::string language;
  std::vector<std::string> countries;
};

template <class V>
void describe(V& v, SetLanguageParams& r) {
  using codec::field;
  v.record("SetLanguageParams");
  v(field("language", r.language)
        .doc("The language to speak to the person in, as a two-letter code: \"fi\",\n\"sv\", \"en\", \"de\", "
             "..."));
  v(field("countries", r.countries)
        .or_default()
        .doc("Where the person lives, most important first, as two-letter country\n"
             "codes (\"FI\", \"SE\"). The first decides which banks and examples the app\n"
             "names. Empty is allowed: the language's words with no country's\n"
             "examples."));
}

struct VaultSyncParams {};

template <class V>
void describe(V& v, VaultSyncParams&) {
  v.record("VaultSyncParams");
}

// Any object (its members are passed over) or an empty array; anything else is refused.
Result<VaultSyncParams> vault_sync_params_from_value(const nlohmann::json& value);

}  // namespace tavrin::mcp
