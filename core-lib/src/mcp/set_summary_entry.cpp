/*
 * Turns one directory entry into a list summary, by one of two routes chosen by the kind. A book
 * goes from file text to frontmatter to a YAML mapping, and a failure at any step leaves an empty
 * mapping, so the slug becomes the name. A set is filtered by file type and name first, and its
 * text is then handed whole to the set-note reader.
 */
#include "mcp/set_summary_entry.h"

#include <fstream>
#include <sstream>
#include <string>

#include "codec/yaml_read.h"
#include "codec/yaml_value.h"
#include "text/trim.h"
#include "utils/frontmatter.h"
#include "utils/utf8.h"

namespace tavrin::mcp {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  // An empty file sets a fail flag on `s`, not on `in`, so it comes back as empty text rather than
  // none.
  if (in.bad()) return std::nullopt;
  return s.str();
}

// Book notes' frontmatter as a mapping; anything unreadable is an empty one.
codec::YamlMapping book_frontmatter(const fs::path& path) {
  auto note = read_file(path);
  if (!note) return {};
  auto split = utils::split_markdown_frontmatter(*note);
  if (!split) return {};
  auto value = codec::from_yaml<codec::YamlValue>(split->frontmatter);
  if (!value) return {};
  if (auto* m = value->get<codec::YamlMapping>()) return std::move(*m);
  return {};
}

// The trimmed text under `key`, looking through tags; none unless it is a non-blank text.
std::optional<std::string> text_value(const codec::YamlMapping& m, std::string_view key) {
  const codec::YamlValue* v = m.find(key);
  while (v && v->is_tagged()) v = v->get<codec::YamlTagged>()->value.get();
  if (!v || !v->is_string()) return std::nullopt;
  // The trimmed view points into the mapping's own string, so it is copied before it is returned.
  std::string_view t = text::trim(*v->get<std::string>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<decisions::SetSummary> book_entry(const fs::directory_entry& entry) {
  const fs::path& path = entry.path();
  // The comparison is case-sensitive, so "x.MD" is refused. A file named just ".md" has no
  // extension by the filesystem library's rules and is refused too.
  if (path.extension() != ".md" || path.stem().empty()) return std::nullopt;
  decisions::SetSummary s;
  s.slug = utils::utf8_lossy(path.stem().string());
  codec::YamlMapping fm = book_frontmatter(path);
  // The slug must be set before this line, since it is the fallback name.
  s.name = text_value(fm, "name").value_or(s.slug);
  s.recipient = text_value(fm, "recipient");
  return s;
}

std::optional<decisions::SetSummary> set_entry(const fs::directory_entry& entry) {
  std::error_code ec;
  if (!entry.is_regular_file(ec) || ec) return std::nullopt;
  auto slug = decisions::set_note_slug(utils::utf8_lossy(entry.path().filename().string()), true);
  if (!slug) return std::nullopt;
  // An unreadable note is passed on as empty text, so the set stays in the list.
  return decisions::set_summary_from_note(*slug, read_file(entry.path()).value_or(std::string()));
}

}  // namespace

std::optional<decisions::SetSummary> read_set_summary_entry(const fs::directory_entry& entry, SetListKind kind) {
  return kind == SetListKind::books ? book_entry(entry) : set_entry(entry);
}

}  // namespace tavrin::mcp
