// The fixture photo manifest of a demo dataset: a YAML sequence with one entry per photo.
// `file` and `era` name the picture's file and folder in the dataset's library, so both must
// be one plain path component; the other fields are carried as text without meaning here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "codec/yaml_hook.h"

namespace tavrin::integrations::photos {

struct ManifestLocation {
  std::string name;
  double lat = 0.0;
  double lon = 0.0;
  friend bool operator==(const ManifestLocation&, const ManifestLocation&) = default;
};

template <class V>
void describe(V& v, ManifestLocation& r) {
  using codec::field;
  v.record("ManifestLocation");
  v(field("name", r.name));
  v(field("lat", r.lat));
  v(field("lon", r.lon));
}

struct ManifestEntry {
  std::string file;  // the picture is "<file>.jpg"
  std::string era;   // the picture's folder in the library
  std::string datetime;
  ManifestLocation location;
  std::string camera;
  std::vector<std::string> cast;
  std::string scene;
  std::string style;
  friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

template <class V>
void describe(V& v, ManifestEntry& r) {
  using codec::field;
  v.record("ManifestEntry");
  v(field("file", r.file));
  v(field("era", r.era));
  v(field("datetime", r.datetime));
  v(field("location", r.location));
  v(field("camera", r.camera));
  v(field("cast", r.cast).or_default());
  v(field("scene", r.scene).or_default());
  v(field("style", r.style).or_default());
}

// The entries in file order, or the first failure (with the item's index, key, line and
// column); no entries are given when any item fails. Pure: the caller reads the file.
Result<std::vector<ManifestEntry>> parse_fixture_manifest(std::string_view text);

}  // namespace tavrin::integrations::photos

namespace tavrin::codec {

// The described fields, then the check that `file` and `era` are single path components.
template <>
struct YamlCodec<integrations::photos::ManifestEntry> {
  static Result<integrations::photos::ManifestEntry> read(YamlReader& r, std::uint32_t node);
};

// The described fields, then `lat` and `lon` held to decimal forms (no 0x, 0o or 0b numbers).
template <>
struct YamlCodec<integrations::photos::ManifestLocation> {
  static Result<integrations::photos::ManifestLocation> read(YamlReader& r, std::uint32_t node);
};

}  // namespace tavrin::codec
