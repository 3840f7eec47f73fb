/*
 * Hands a person's answer on a question card to a live round session, or starts a new round when
 * none fits. run() sends the cards through pass(), which offers each to deliver_card_answer() and
 * groups those without a session by revival key; revive() then deals with each group. Cards that
 * cannot go yet wait for the revival window, for consent or for a retry, and later passes offer
 * them again. handled_ stops the same word from going twice, so a card whose word is recorded
 * there must be cleared from it before it is offered again.
 */
#include "workers/questions_watcher/answer_delivery.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "decisions/money_round/set_note.h"
#include "decisions/question_cards/question_cards.h"
#include "integrations/agents/agent_sessions.h"
#include "integrations/agents/round_starter.h"
#include "integrations/agents/session_names.h"
#include "services/registry_index/store/entities_note.h"
#include "text/trim.h"
#include "time/rfc3339.h"
#include "utils/files/path_inside.h"
#include "utils/question_note.h"
#include "workers/questions_watcher/card_pickup.h"

namespace tavrin::workers {

namespace fs = std::filesystem;
namespace agents = integrations::agents;

namespace {

constexpr std::string_view kLog = "tavrin::workers::questions_watcher";
// 31 minutes; an answer exactly this old already counts as stale.
constexpr auto kStaleAnswer = std::chrono::seconds(1860);
constexpr auto kReviveWindow = std::chrono::seconds(180);
constexpr auto kRetryAfter = std::chrono::seconds(20);
constexpr unsigned kMaxFailures = 5;  // the 6th failure gives up

timefmt::Instant to_instant(WallClock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Rounds down, also before 1970, so that the nanoseconds never go negative: -1 ns becomes second
  // -1 with 999,999,999 ns. Plain division would give second 0 and a -1 that wraps in the unsigned
  // field.
  const std::int64_t s = ns >= 0 ? ns / 1'000'000'000 : (ns - 999'999'999) / 1'000'000'000;
  return {s, static_cast<std::uint32_t>(ns - s * 1'000'000'000)};
}

WallClock::time_point from_instant(timefmt::Instant i) {
  return WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(
      std::chrono::seconds(i.seconds) + std::chrono::nanoseconds(i.nanos)));
}

// A name that does not parse counts as having no map.
bool has_map_part(std::string_view name) {
  auto parsed = agents::parse_round_session_name(name);
  return parsed && parsed->map;
}

}  // namespace

std::vector<std::string> sessions_for_card_map(const std::vector<std::string>& names,
                                               const std::optional<std::string>& target) {
  std::vector<std::string> matching;
  for (const auto& name : names) {
    auto parsed = agents::parse_round_session_name(name);
    const bool mapped = parsed && parsed->map;
    // With a target only sessions of that very map match; without one only sessions that have no
    // map.
    if (target ? (mapped && *parsed->map == *target) : !mapped) matching.push_back(name);
  }
  if (!matching.empty() || !target) return matching;
  // No session has the wanted map, so those without a map stand in. Sessions of another map are
  // never chosen.
  std::vector<std::string> unmapped;
  for (const auto& name : names)
    if (!has_map_part(name)) unmapped.push_back(name);
  return unmapped;
}

std::optional<std::string> answer_target_session(const std::vector<std::string>& names,
                                                 std::string_view cadence,
                                                 const std::optional<std::string>& period,
                                                 const std::optional<std::string>& map_target) {
  std::vector<std::string> round;
  const std::string canonical = agents::canonical_cadence(cadence);
  for (const auto& name : names) {
    bool prefixed = false;
    for (auto prefix : agents::kRoundPrefixes)
      prefixed = prefixed || name.starts_with(fmt::format("{}{}-", prefix, cadence));
    if (!prefixed) continue;
    // "qbl-dreamer-money-" also begins "qbl-dreamer-money-round-...": a name that reads as a
    // round name must be of this very cadence.
    auto parsed = agents::parse_round_session_name(name);
    if (parsed && parsed->cadence != canonical) continue;
    // The period rules a session out only when both sides have one and they differ. A name that
    // cannot be parsed stays in on its prefix alone.
    if (parsed && period && parsed->period && *parsed->period != *period) continue;
    round.push_back(name);
  }
  auto narrowed = sessions_for_card_map(round, map_target);
  if (narrowed.empty()) return std::nullopt;
  // Several may be left; the last in string order is taken, whatever order the list came in.
  return *std::max_element(narrowed.begin(), narrowed.end());
}

bool revive_window_passed(const std::map<std::string, WallClock::time_point>& last_revival,
                          const ReviveKey& key, WallClock::time_point now) {
  // The window belongs to the cadence alone, so two keys that differ only in period or studio
  // share it. Exactly 180 s counts as passed, which matches the check in revive().
  auto it = last_revival.find(key.cadence);
  return it == last_revival.end() || now - it->second >= kReviveWindow;
}

AnswerDelivery::AnswerDelivery(std::optional<fs::path> vault, std::optional<fs::path> bookkeeping,
                               WorkerEventFn emit, AnswerDeliveryDeps deps)
    : vault_(std::move(vault)),
      bookkeeping_(std::move(bookkeeping)),
      emit_(std::move(emit)),
      deps_(std::move(deps)) {}

bool AnswerDelivery::pending() const {
  // failed_ need not be asked: pass() empties it into the retry queue, or gives the card up,
  // before it returns.
  return !held_revivals_.empty() || !retry_queue_.empty() || !waiting_consent_.empty();
}

// Returns a key only when an answer finds no live session. None covers all other outcomes: nothing
// to hand over, handled before, delivered, or failed and noted in failed_.
std::optional<ReviveKey> AnswerDelivery::deliver_card_answer(const fs::path& card) {
  auto front = services::read_note_frontmatter(card, "", "", decisions::kQuestionCardFrontmatter);
  if (!front) return std::nullopt;
  auto text = [&](std::string_view key) { return services::note_text(*front, key); };
  const auto status = text("status");
  const bool set_aside = status == "dismissed" && text("dismissed_by") == "user";
  if (!set_aside && status != "answered") return std::nullopt;
  const auto asked_by = text("asked_by");
  // 8 is the length of "dreamer:", so "dreamer:money" gives "money" and the bare prefix is turned
  // away.
  if (!asked_by || !asked_by->starts_with("dreamer:") || asked_by->size() == 8) return std::nullopt;
  const std::string cadence = asked_by->substr(8);
  const auto slug = text("slug");
  if (!slug || slug->empty()) return std::nullopt;

  const auto answer = text("answer");
  // An answered card needs its answer, while a dismissal may come without a reason and then has
  // empty words.
  if (!set_aside && !answer) return std::nullopt;
  const auto act = set_aside ? client::PersonAct::dismissed : client::PersonAct::answered;
  const std::string words = set_aside ? text("dismiss_reason").value_or("") : *answer;
  // Checked on this very reading of the card, which also chooses the round below.
  if (!from_the_person(card, act, text(set_aside ? "dismissed_by" : "answered_by"), words,
                       answered_card_of(*front)))
    return std::nullopt;  // not marked handled: the person's own answer through the app still goes in
  // Handled per word: the person's later answer on the same card is another one.
  const std::string word = std::string(set_aside ? "dismissed\t" : "answered\t") + words;
  // Only the latest word is kept for a slug. The prefix keeps a dismissal with the reason "yes"
  // apart from the answer "yes".
  if (auto seen = handled_.find(*slug); seen != handled_.end() && seen->second == word) return std::nullopt;
  if (client::person_answer_spent(card, act, words)) {
    // The card's own stamp is a round's to erase or to write; what was handed is recorded where
    // it can do neither, and only that record says the word went.
    handled_[*slug] = word;
    TV_INFO(kLog, "The answer in {} was handed to a round already; it is not handed again", card.string());
    return std::nullopt;
  }
  const auto now = deps_.now();
  if (auto at = text(set_aside ? "dismissed_at" : "answered_at")) {
    // A missing or unreadable time skips this check, and the answer is treated as fresh.
    if (auto when = timefmt::parse_rfc3339(*at);
        when && now - from_instant(when->instant()) >= kStaleAnswer) {
      handled_[*slug] = word;
      TV_INFO(
          kLog,
          "Answer for '{}' was given at {}, too long ago to hand to a live session; it waits for a new round",
          *slug, *at);
      return std::nullopt;
    }
  }

  // A card's period and books are only trusted when they read as what they claim to be.
  std::optional<std::string> period = text("period");
  if (period && !decisions::looks_like_period(*period)) period.reset();
  const std::optional<std::string> studio = studio_value(cadence, text("studio").value_or(""));
  // The studio comes first and the card's books second. A "studio" card without a studio gets no
  // target and so matches only sessions that have no map.
  std::optional<std::string> map_target = studio;
  if (!map_target && cadence != "studio")
    if (auto books = text("books")) map_target = agents::parse_kebab_slug(*books);

  auto sessions = deps_.sessions->list_sessions();
  // A failed listing is not an empty one: it leads to a retry, whereas an empty list leads to a
  // revival.
  if (!sessions) {
    TV_WARN(kLog, "Failed to deliver answer for '{}' to {}: {} (will retry)", *slug, cadence,
            sessions.error().to_string());
    failed_.push_back(card);
    return std::nullopt;
  }
  const auto target = answer_target_session(*sessions, cadence, period, map_target);
  if (!target) {
    // Recorded although nothing was delivered, so another change to the card does not ask for a
    // second revival. A dismissal ends here, as it never starts a round.
    handled_[*slug] = word;
    if (set_aside) return std::nullopt;
    return ReviveKey{cadence, period, studio};
  }

  const std::string question = text("question").value_or("");
  const std::string message = set_aside ? set_aside_message(question, text("dismiss_reason").value_or(""))
                                        : utils::answer_received_text(question, *answer);
  // On failure the word is neither recorded nor spent, so the retry is not turned away by the
  // checks above.
  if (auto sent = deps_.sessions->deliver(*target, message); !sent) {
    TV_WARN(kLog, "Failed to deliver answer for '{}' to {}: {} (will retry)", *slug, *target,
            sent.error().to_string());
    failed_.push_back(card);
    return std::nullopt;
  }
  TV_INFO(kLog, "Delivered answer for '{}' into session {}", *slug, *target);
  spend_handed_word(card, act, words);
  stamp_card_picked_up(card, *target, to_instant(deps_.now()));
  handled_[*slug] = word;
  return std::nullopt;
}

// Cards are offered in the order fresh, held, waiting for consent, due for retry. Failures are
// sorted last, so a card that fails here is not tried again by the retry step of the same pass.
AnswerDelivery::Groups AnswerDelivery::pass(const std::vector<fs::path>& added_or_modified) {
  Groups groups;
  auto offer = [&](const fs::path& card) {
    if (auto key = deliver_card_answer(card)) groups.add(*key, card);
  };
  for (const auto& card : added_or_modified)
    if (!bookkeeping_ || !utils::path_inside(card, *bookkeeping_)) offer(card);

  const auto now = deps_.now();
  // The keys are gathered first because the loop below erases from the map that this one walks.
  std::vector<ReviveKey> ready;
  for (const auto& [key, cards] : held_revivals_)
    if (revive_window_passed(last_revival_, key, now)) ready.push_back(key);
  for (const auto& key : ready) {
    auto cards = std::move(held_revivals_[key]);
    held_revivals_.erase(key);
    for (const auto& card : cards) {
      // The word was recorded when the card found no session; left there, it would make the offer
      // return at once.
      if (auto slug = question_card_slug(card)) handled_.erase(*slug);
      offer(card);
    }
  }

  // Consent came since: the waiting answers are offered again, as if they had just been given.
  if (!waiting_consent_.empty() && (!deps_.consent_given || deps_.consent_given())) {
    // The list is emptied before the offers; revive() fills it again if consent is still refused
    // by then.
    for (const auto& card : std::exchange(waiting_consent_, {})) {
      if (auto slug = question_card_slug(card)) handled_.erase(*slug);
      offer(card);
    }
  }

  std::vector<fs::path> due;
  for (const auto& [card, queued] : retry_queue_)
    if (now - queued >= kRetryAfter) due.push_back(card);
  for (const auto& card : due) {
    // Taken out before the offer: a delivered card leaves no entry behind, and a failing one comes
    // back through failed_.
    retry_queue_.erase(card);
    offer(card);
  }

  for (auto& card : std::exchange(failed_, {})) {
    const unsigned count = ++attempts_[card];
    // Failures 1 to 5 queue the card for another try at least 20 s later; the 6th drops it.
    if (count > kMaxFailures) {
      TV_WARN(kLog, "Gave up delivering the answer in {} after {} tries", card.string(), count);
      // A card that changed while it waited is offered as a fresh one, so an older entry may still
      // be queued.
      retry_queue_.erase(card);
    } else {
      retry_queue_[card] = now;
    }
  }
  return groups;
}

void AnswerDelivery::revive(Groups groups) {
  for (auto& [key, cards] : groups.cards) {
    const auto now = deps_.now();
    // Checked for each group, against a time that this very loop sets: of two groups with the same
    // cadence in one run, the first may start a round and the second is then held.
    if (auto last = last_revival_.find(key.cadence);
        last != last_revival_.end() && now - last->second < kReviveWindow) {
      TV_INFO(kLog,
              "Answer for '{}' landed within 180 s of the last revive — holding it until the window passes",
              key.cadence);
      auto& held = held_revivals_[key];
      held.insert(held.end(), cards.begin(), cards.end());
      continue;
    }
    // Without a vault no program is looked for, and the group ends like one whose program was not
    // found.
    std::optional<std::string> cli = vault_ && deps_.find_agent_cli ? deps_.find_agent_cli() : std::nullopt;
    if (!cli) {
      TV_WARN(
          kLog,
          "Answer landed for '{}' but no live session and the engine's CLI (claude or codex) was not found — "
          "cannot revive",
          key.cadence);
      continue;
    }
    // A missing consent check counts as consent. Waiting here does not open the revival window,
    // which is set only further down.
    if (deps_.consent_given && !deps_.consent_given()) {
      // Refused now, and not forgotten: the answers go in once the person has said yes.
      TV_INFO(kLog,
              "Answer landed for '{}' before the person let agents work in the vault — it waits for that",
              key.cadence);
      waiting_consent_.insert(waiting_consent_.end(), cards.begin(), cards.end());
      continue;
    }
    // The cards are stamped only once the round has started: a start that fails leaves them
    // unstamped, so their answers are offered again after a restart rather than lost.
    // The words are taken as the brief takes them, so what is recorded as handed is what went.
    // Read again now, the cards may say otherwise than when they were offered (a hold or a wait for
    // consent lasts): a card that no longer reads as the person answered it is left out, and with
    // none left no round starts.
    std::vector<std::pair<fs::path, std::string>> handed;
    auto brief = revive_brief(cards, &handed);
    if (!brief) {
      TV_WARN(kLog, "No answer for '{}' is the person's on its card any more — no round is revived",
              key.cadence);
      continue;
    }
    // Set before the job is queued, since the start happens later: another answer arriving
    // meanwhile is then held instead of starting a second round. A start that fails keeps the
    // window closed as well.
    last_revival_[key.cadence] = now;
    TV_INFO(kLog, "No live dreamer session for '{}' — spawning one so the fresh answer is applied",
            key.cadence);
    if (emit_)
      emit_("dreamer-trigger-started", nlohmann::json{{"cadence", key.cadence}, {"reason", "answer-revive"}});
    agents::RoundRequest request{key.cadence, key.period, key.studio, std::move(brief), *cli};
    // The job holds copies and touches no member, so it can run beside later passes or after this
    // object is gone.
    deps_.spawn([starter = deps_.starter, now_fn = deps_.now, request = std::move(request), cards = cards,
                 handed = std::move(handed)] {
      if (auto started = starter->start_round(request); !started) {
        TV_WARN(kLog, "Failed to revive dreamer session for '{}': {}", request.cadence,
                started.error().to_string());
        return;
      }
      // Always "answered", because a dismissal never yields a revival key.
      for (const auto& [card, words] : handed) spend_handed_word(card, client::PersonAct::answered, words);
      for (const auto& card : cards) stamp_card_picked_up(card, std::nullopt, to_instant(now_fn()));
    });
  }
}

void AnswerDelivery::run(const std::vector<fs::path>& added_or_modified) {
  // The whole pass ends before any revival, so a fresh answer and one released from waiting can
  // share a round when their keys are equal.
  revive(pass(added_or_modified));
}

}  // namespace tavrin::workers
