#include "money/money_files.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "decisions/money_round/holdings_rows.h"
#include "decisions/money_round/money_dates.h"
#include "desktop/app_paths.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/exclusive_file.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"

namespace tavrin::desktop::money {
namespace {

namespace fs = std::filesystem;

// The part of `path` below the current vault, or none when it lies elsewhere.
std::optional<fs::path> below_vault(const fs::path& vault, const fs::path& path) {
  const fs::path relative = path.lexically_normal().lexically_relative(vault.lexically_normal());
  if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
  return relative;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(p, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace

fs::path money_file_path(decisions::BooksEntry entry) {
  const std::string slug = selected_money_set();
  return decisions::money_books_entry_path(current_vault_dir(),
                                           slug.empty() ? std::nullopt : std::optional(slug), entry);
}

std::optional<std::string> read_money_file(const fs::path& path) {
  return read_money_file(current_vault_dir(), path);
}

std::optional<std::string> read_money_file(const fs::path& vault, const fs::path& path) {
  const auto relative = below_vault(vault, path);
  auto text = relative ? utils::file_io::read_text_beneath(vault, *relative, kMoneyFileReadLimit)
                       : utils::file_io::read_text(path, kMoneyFileReadLimit);
  if (!text || !text::is_valid_utf8(*text) || text::trim(*text).empty()) return std::nullopt;
  return std::move(*text);
}

std::vector<std::string> list_markdown_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = text::utf8_lossy(it->path().filename().string());
    if (name.ends_with(".md")) names.push_back(std::move(name));
  }
  std::ranges::sort(names);
  return names;
}

std::string money_date_label(std::string_view text, const decisions::UiLocale& locale) {
  if (auto own = decisions::localized_date_label(text, 1, locale.language)) return std::move(*own);
  return decisions::day_month_label(text);
}

bool contains_word_ignoring_case(std::string_view text, std::string_view needle) {
  const std::u32string hay = code_points(text::to_lower(text));
  const std::u32string word = code_points(text::to_lower(needle));
  if (word.empty()) return false;
  for (auto at = hay.find(word); at != std::u32string::npos; at = hay.find(word, at + 1))
    if (decisions::is_whole_word_at(hay, word, at)) return true;
  return false;
}

Result<void> make_books_folder(const fs::path& folder) {
  const fs::path vault = current_vault_dir();
  // A link anywhere on the way (the sync can bring one) would carry the write out of the vault.
  if (const auto relative = below_vault(vault, folder)) {
    fs::path at = vault;
    for (const fs::path& part : *relative) {
      at /= part;
      std::error_code ec;
      const auto status = fs::symlink_status(at, ec);
      if (ec) break;  // missing from here on: made below
      if (fs::is_symlink(status))
        return fail(ErrorKind::invalid_input, fmt::format("{} is a link", at.string()));
    }
  }
  if (auto made = utils::file_io::make_dirs(folder); !made)
    return fail(made.error().kind(), made.error().root_cause());
  return {};
}

Result<bool> write_new_books_file(const fs::path& path, std::string_view text) {
  if (auto made = make_books_folder(path.parent_path()); !made) return fail(std::move(made.error()));
  auto published = utils::publish_new_file(path, text);
  if (!published) return fail(published.error().kind(), published.error().root_cause());
  return *published;
}

}  // namespace tavrin::desktop::money
