/*
 * Implements an ordered mapping as a vector searched from the front, and deep copies of tagged
 * values. Lookup, setting and both removals share one key test and stop at the first match, so a
 * later duplicate key stays untouched.
 */
#include "codec/yaml_value.h"

namespace tavrin::codec {

namespace {
// Keys of other kinds do not match: "1" passes over an integer key 1.
bool key_is(const YamlEntry& e, std::string_view key) {
  const auto* s = e.key.get<std::string>();
  return s && *s == key;
}
}  // namespace

const YamlValue* YamlMapping::find(std::string_view key) const {
  for (const auto& e : entries_)
    if (key_is(e, key)) return &e.value;
  return nullptr;
}

YamlValue* YamlMapping::find(std::string_view key) {
  for (auto& e : entries_)
    if (key_is(e, key)) return &e.value;
  return nullptr;
}

void YamlMapping::set(std::string_view key, YamlValue value) {
  if (auto* v = find(key)) {
    *v = std::move(value);
    return;
  }
  // Growing the vector may move the entries, so pointers from an earlier find() must not be used
  // after a new key is added.
  entries_.push_back(YamlEntry{YamlValue(key), std::move(value)});
}

bool YamlMapping::remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (key_is(*it, key)) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

bool YamlMapping::swap_remove(std::string_view key) {
  for (auto& e : entries_) {
    if (key_is(e, key)) {
      // When the match is the last entry, pop_back alone removes it, which avoids a move onto
      // itself.
      if (&e != &entries_.back()) e = std::move(entries_.back());
      entries_.pop_back();
      return true;
    }
  }
  return false;
}

bool operator==(const YamlMapping& a, const YamlMapping& b) {
  return a.entries_ == b.entries_;
}

YamlTagged::YamlTagged(std::string t, YamlValue v)
    : tag(std::move(t)), value(std::make_unique<YamlValue>(std::move(v))) {}
// Copying and comparing read through `value`, so neither may be used on a moved-from object, whose
// pointer is null.
YamlTagged::YamlTagged(const YamlTagged& other)
    : tag(other.tag), value(std::make_unique<YamlValue>(*other.value)) {}
YamlTagged& YamlTagged::operator=(const YamlTagged& other) {
  if (this != &other) {
    tag = other.tag;
    value = std::make_unique<YamlValue>(*other.value);
  }
  return *this;
}
// Defaulted here, where YamlValue is complete, as unique_ptr needs the full type to delete it.
YamlTagged::~YamlTagged() = default;
bool operator==(const YamlTagged& a, const YamlTagged& b) {
  return a.tag == b.tag && *a.value == *b.value;
}

}  // namespace tavrin::codec
