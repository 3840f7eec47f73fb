// A generic YAML value that keeps what a rewrite must keep: the order of mapping keys, the kind
// of scalar keys (a number key stays a number) and custom tags. Used where a record carries
// keys it does not know, or where a frontmatter is edited without a record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin::codec {

class YamlValue;
struct YamlEntry;
using YamlSequence = std::vector<YamlValue>;

// Mapping entries in document order. Lookups compare keys that are texts.
class YamlMapping {
 public:
  std::vector<YamlEntry>& entries() { return entries_; }
  const std::vector<YamlEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  const YamlValue* find(std::string_view key) const;
  YamlValue* find(std::string_view key);
  // Sets a text key: an existing key keeps its place, a new key goes last.
  void set(std::string_view key, YamlValue value);
  // Removes a text key; the other keys keep their order. False when it was not there.
  bool remove(std::string_view key);
  // Removes a text key by moving the last entry into its place (the others keep their order).
  bool swap_remove(std::string_view key);

  friend bool operator==(const YamlMapping&, const YamlMapping&);

 private:
  std::vector<YamlEntry> entries_;
};

// A value under a custom tag ("!thing value").
struct YamlTagged {
  std::string tag;
  std::unique_ptr<YamlValue> value;

  YamlTagged(std::string t, YamlValue v);
  YamlTagged(const YamlTagged& other);
  YamlTagged& operator=(const YamlTagged& other);
  YamlTagged(YamlTagged&&) noexcept = default;
  YamlTagged& operator=(YamlTagged&&) noexcept = default;
  ~YamlTagged();
  friend bool operator==(const YamlTagged&, const YamlTagged&);
};

class YamlValue {
 public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                               YamlSequence, YamlMapping, YamlTagged>;

  YamlValue() = default;  // null
  YamlValue(bool b) : v_(b) {}
  YamlValue(std::int64_t i) : v_(i) {}
  YamlValue(int i) : v_(std::int64_t{i}) {}
  YamlValue(std::uint64_t u) : v_(u) {}
  YamlValue(double d) : v_(d) {}
  YamlValue(std::string s) : v_(std::move(s)) {}
  YamlValue(std::string_view s) : v_(std::string(s)) {}
  YamlValue(const char* s) : v_(std::string(s)) {}
  YamlValue(YamlSequence s) : v_(std::move(s)) {}
  YamlValue(YamlMapping m) : v_(std::move(m)) {}
  YamlValue(YamlTagged t) : v_(std::move(t)) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_string() const { return std::holds_alternative<std::string>(v_); }
  bool is_sequence() const { return std::holds_alternative<YamlSequence>(v_); }
  bool is_mapping() const { return std::holds_alternative<YamlMapping>(v_); }
  bool is_tagged() const { return std::holds_alternative<YamlTagged>(v_); }

  // Typed access; the pointer is null when the value holds another kind.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&v_);
  }
  template <class T>
  T* get() {
    return std::get_if<T>(&v_);
  }
  const Storage& storage() const { return v_; }

  friend bool operator==(const YamlValue&, const YamlValue&) = default;

 private:
  Storage v_;
};

struct YamlEntry {
  YamlValue key;
  YamlValue value;
  friend bool operator==(const YamlEntry&, const YamlEntry&) = default;
};

}  // namespace tavrin::codec
