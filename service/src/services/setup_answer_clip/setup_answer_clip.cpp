#include "services/setup_answer_clip/setup_answer_clip.h"

#include <fmt/format.h>

#include "base/log.h"
#include "decisions/setup_card/answer_card.h"
#include "services/transcription_workflow/pending_voice_asset.h"
#include "text/trim.h"
#include "time/civil.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/frontmatter.h"

namespace tavrin::services {
namespace {

constexpr std::string_view kLog = "tavrin::services::setup_answer_clip";
namespace fs = std::filesystem;

fs::path resolved(const fs::path& p) {
  std::error_code ec;
  auto c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

// `path` relative to `base` when it lies inside it (component-wise), else none.
std::optional<fs::path> inside(const fs::path& base, const fs::path& path) {
  auto b = base.begin();
  auto p = path.begin();
  for (; b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *b) return std::nullopt;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  if (rest.empty()) return std::nullopt;
  return rest;
}

std::string slash_joined(const fs::path& rel) {
  std::string out;
  for (const auto& c : rel) {
    if (!out.empty()) out += '/';
    out += c.string();
  }
  return out;
}

bool is_md(const fs::path& p) {
  return p.extension() == ".md";
}

// Rewrites one waiting card with the answer, under its note lock; the card is read again so a
// change made since the scan is kept.
void answer_card(const fs::path& card, const std::string& rel, const std::optional<std::string>& words) {
  utils::NoteWriteLock held(card);
  auto text = utils::file_io::read_text(card);
  if (!text) return;
  if (decisions::setup_card_answer_clip(*text) != rel) return;  // answered or relinked meanwhile
  const bool spoken = words && !tavrin::text::trim(*words).empty();
  const std::string at = utc_rfc3339_text(timefmt::now());
  auto next = spoken ? decisions::setup_card_write_answer(*text, *words, at)
                     : decisions::setup_card_unlink_answer_clip(*text);
  if (!next) {
    TV_WARN(kLog, "Setup answer: {} has no frontmatter; left as it was", card.string());
    return;
  }
  if (auto w = write_card_atomically(card, *next); !w) {
    TV_WARN(kLog, "Setup answer: could not write {}: {}", card.string(), w.error().to_string());
    return;
  }
  TV_INFO(kLog, "Setup answer: {} {}", card.string(),
          spoken ? "answered with the recording's words" : "unlinked: the recording held no words");
}

}  // namespace

std::optional<std::string> clip_path_relative_to_registry(const fs::path& registry, const fs::path& clip) {
  if (auto rel = inside(registry.lexically_normal(), clip.lexically_normal())) return slash_joined(*rel);
  if (auto rel = inside(resolved(registry), resolved(clip))) return slash_joined(*rel);
  return std::nullopt;
}

Result<void> write_card_atomically(const fs::path& card, const std::string& text) {
  return utils::atomic_rewrite_file_blocking(card, text);
}

Result<void> attach_answer_clip_to_card(const fs::path& card, const fs::path& clip,
                                        const fs::path& registry) {
  // The card path comes from a request: judge where it really lies, not what its names say.
  const fs::path real = resolved(card);
  const fs::path reg = resolved(registry);
  if (!is_md(real) || real.parent_path().filename() != "questions" ||
      real.parent_path().parent_path().parent_path() != reg)
    return fail(fmt::format("not a question card: {}", card.string()));
  auto rel = clip_path_relative_to_registry(registry, clip);
  if (!rel) return fail(fmt::format("the recording {} is not in {}", clip.string(), registry.string()));
  utils::NoteWriteLock held(real);
  auto text = utils::file_io::read_text(real);
  if (!text) return fail(std::move(text.error()).context(fmt::format("reading {}", card.string())));
  auto linked = decisions::setup_card_set_answer_clip(*text, *rel);
  if (!linked) return fail("the card has no frontmatter");
  if (auto w = write_card_atomically(real, *linked); !w) return w;
  TV_INFO(kLog, "Setup answer: {} waits on {}", card.string(), *rel);
  return {};
}

std::vector<WaitingAnswerCard> list_waiting_answer_cards(const fs::path& registry) {
  std::vector<WaitingAnswerCard> out;
  std::error_code ec;
  for (fs::directory_iterator top(registry, ec), end; !ec && top != end; top.increment(ec)) {
    std::error_code dec;
    if (!top->is_directory(dec)) continue;
    const fs::path questions = top->path() / "questions";
    std::error_code qec;
    for (fs::directory_iterator q(questions, qec); !qec && q != end; q.increment(qec)) {
      std::error_code fec;
      if (!is_md(q->path()) || !q->is_regular_file(fec)) continue;
      auto text = utils::file_io::read_text(q->path());
      if (!text) continue;
      auto clip = decisions::setup_card_answer_clip(*text);
      if (!clip) continue;
      out.push_back({q->path(), std::move(*text), std::move(*clip)});
    }
  }
  return out;
}

void complete_answer_clip(const fs::path& registry, const fs::path& clip,
                          const std::optional<std::string>& words) {
  auto rel = clip_path_relative_to_registry(registry, clip);
  if (!rel) return;
  for (const auto& card : list_waiting_answer_cards(registry))
    if (card.answer_clip == *rel) answer_card(card.card_path, *rel, words);
}

void resume_answer_clip_links(const fs::path& registry) {
  for (const auto& card : list_waiting_answer_cards(registry)) {
    const fs::path clip = registry / fs::path(card.answer_clip);
    auto text = utils::file_io::read_text(clip);
    if (!text) {
      TV_WARN(kLog, "Setup answer: the recording {} is gone; its card keeps waiting", card.answer_clip);
      continue;
    }
    auto note = utils::parse_asset_note(*text);
    if (!note || note->audio_status != models::AudioStatus::Done) continue;
    auto rel = clip_path_relative_to_registry(registry, clip);
    if (rel == card.answer_clip) answer_card(card.card_path, card.answer_clip, note->transcription);
  }
}

}  // namespace tavrin::services
