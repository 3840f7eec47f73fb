/*
 * Judges from a growth record's own text whether it can go out, and answers in a small JSON
 * object. The path is checked before the disk is touched, then the text is read and its encoding
 * checked, and only then does the review gate see it. A failed Result therefore means the record
 * could not be judged, while `ready: false` means it was judged and held back.
 */
#include "services/other_editions/naf_review/review_send_check.h"

#include <nlohmann/json.hpp>

#include "decisions/other_editions/naf_review/review_gate.h"
#include "services/other_editions/naf_review/growth_notes.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"
#include "utils/map_notes.h"

namespace tavrin::services {

Result<nlohmann::json> naf_review_send_check(const std::filesystem::path& vault, std::string_view path,
                                             std::string_view now) {
  if (auto checked = check_growth_note_path(path); !checked) return fail(std::move(checked.error()));
  // Read without passing through a link, so a record linked out of the vault is never read.
  auto text = utils::file_io::read_text_beneath(vault, std::filesystem::path(path), utils::kMapNoteLimit);
  // Bad encoding becomes a failed read, so the next line gives it the same "cannot read" context
  // as a system error.
  if (text && !text::is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
  if (!text) return std::unexpected(std::move(text.error()).context("cannot read " + std::string(path)));
  if (auto why = decisions::review_gate(*text, now))
    return nlohmann::json{{"ready", false}, {"why", std::move(*why)}};
  return nlohmann::json{{"ready", true}};
}

Result<nlohmann::json> naf_review_send_check(const std::filesystem::path& vault, std::string_view path) {
  return naf_review_send_check(vault, path, now_local_minute_stamp());
}

}  // namespace tavrin::services
