/*
 * Turns rollup frontmatter into a record and back through a `YamlCodec` specialization of its own.
 * Reading puts the known keys into their fields and collects the rest, in document order, in
 * `other_keys`; writing emits the known keys first and then the rest. A caller parses, calls
 * `clear_stale_lock` and writes the record out again, so a key that reading did not keep would
 * vanish from the note.
 */
#include "workers/reconciler_frontmatter.h"

#include <array>
#include <unordered_set>

#include "codec/yaml_codec.h"

namespace tavrin::workers::reconciler {

Result<RollupFrontmatter> parse_rollup_lock_view(std::string_view yaml) {
  return codec::from_yaml<RollupFrontmatter>(yaml);
}

Result<std::string> rollup_lock_view_yaml(const RollupFrontmatter& record) {
  return codec::to_yaml(record);
}

// The two resets show up differently in the output: `lock` is written as null, while
// `lock_acquired_at` disappears.
void clear_stale_lock(RollupFrontmatter& record) {
  record.rollup_status = "pending";
  record.lock.reset();
  record.lock_acquired_at.reset();
}

}  // namespace tavrin::workers::reconciler

namespace tavrin::codec {

using workers::reconciler::RollupFrontmatter;

namespace {

// The order is relied on twice: `read_known` switches on these positions, and `read` requires the
// first two keys.
constexpr std::array<std::string_view, 4> kKnownKeys{"type", "rollup_status", "lock", "lock_acquired_at"};

Result<> read_known(YamlReader& r, std::size_t index, std::uint32_t value, RollupFrontmatter& out) {
  switch (index) {
    case 0:
      return read_yaml(r, value, out.type);
    case 1:
      return read_yaml(r, value, out.rollup_status);
    case 2:
      return read_yaml(r, value, out.lock);
    default:
      return read_yaml(r, value, out.lock_acquired_at);
  }
}

}  // namespace

Result<RollupFrontmatter> YamlCodec<RollupFrontmatter>::read(YamlReader& r, std::uint32_t node) {
  auto id = r.resolve(node);
  if (!id) return fail(std::move(id.error()));
  const YamlNode* map = *id == kNoNode ? nullptr : &r.node(*id);
  RollupFrontmatter out;
  // Marks which known keys were met, for the duplicate check and for the missing-field check at
  // the end.
  std::array<bool, kKnownKeys.size()> seen{};
  if (map && map->kind == YamlNodeKind::mapping) {
    if (auto e = r.enter(*map); !e) return fail(std::move(e.error()));
    std::unordered_set<std::string> other_seen;
    auto status =
        r.for_each_entry(*map, [&](std::string_view key, const YamlNode&, std::uint32_t value) -> Result<> {
          std::size_t index = 0;
          while (index < kKnownKeys.size() && kKnownKeys[index] != key) ++index;
          if (index < kKnownKeys.size()) {
            if (seen[index]) return fail(r.error_at(*map, "duplicate field `" + std::string(key) + "`"));
            seen[index] = true;
            // The key is on the path while its value is read, so an error names it, as in "lock:
            // invalid type: map". The result is kept first so that the pop happens on failure too.
            r.push_key(key);
            Result<> res = read_known(r, index, value, out);
            r.pop();
            return res;
          }
          r.push_key(key);
          Result<YamlValue> other = r.read_value(value);
          r.pop();
          if (!other) return fail(std::move(other.error()));
          if (!other_seen.insert(std::string(key)).second) return fail(r.duplicate_entry(*map, key));
          out.other_keys.entries().push_back(YamlEntry{YamlValue(key), std::move(*other)});
          return {};
        });
    // Leaves the mapping before looking at the status, so that `enter` is balanced on the error
    // path as well.
    r.leave();
    // An empty plain scalar passes as a mapping without keys and fails below on `type`; any other
    // scalar or a sequence is a type error.
    if (!status) return fail(std::move(status.error()));
  } else if (map && !r.is_empty_plain(*map)) {
    return fail(r.invalid_type(*map, "struct RollupFrontmatter"));
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if (seen[i]) continue;
    std::string message = "missing field `" + std::string(kKnownKeys[i]) + "`";
    return fail(map ? r.error_at(*map, message) : Error(std::move(message)));
  }
  return out;
}

Result<> YamlCodec<RollupFrontmatter>::write(YamlEmitter& out, const RollupFrontmatter& value) {
  auto status = out.begin_mapping();
  // Once a step has failed the later ones do nothing, so the first error is the one returned.
  auto put = [&](std::string_view key, const std::optional<std::string>& text) {
    if (status) status = out.text(key);
    if (status) status = text ? out.text(*text) : out.null_value();
  };
  put("type", value.type);
  put("rollup_status", value.rollup_status);
  put("lock", value.lock);
  // Without this test `put` would write a null for an absent lock time.
  if (value.lock_acquired_at) put("lock_acquired_at", value.lock_acquired_at);
  for (const auto& entry : value.other_keys.entries()) {
    if (status) status = out.value(entry.key);
    if (status) status = out.value(entry.value);
  }
  if (status) status = out.end_mapping();
  return status;
}

}  // namespace tavrin::codec
