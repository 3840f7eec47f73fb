// Handing the person's answers back to the agent rounds that asked. On each pass of the
// questions watcher, every changed card is offered: an answer (or a set-aside question) whose
// round still has a live session is typed into it; answers whose round is gone are grouped by
// the round to revive, and a round is revived with them as its opening brief, at most once per
// cadence in 180 seconds. Typing that fails is retried 20 seconds later, up to 6 times. An
// answer whose round cannot be revived yet because the person has not let agents work in the
// vault waits for that consent and is revived once it is given.
//
// An AnswerDelivery belongs to one watcher task; its calls come from that task only. Revivals
// run on their own and may outlive it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workers/manager.h"

namespace tavrin::integrations::agents {
class AgentSessions;
class RoundStarter;
}  // namespace tavrin::integrations::agents

namespace tavrin::workers {

using WallClock = std::chrono::system_clock;

// The round that must be revived for an answer when no session of it is live.
struct ReviveKey {
  std::string cadence;
  std::optional<std::string> period;  // a period name
  std::optional<std::string> studio;  // for the "studio" cadence only, a kebab slug
  auto operator<=>(const ReviveKey&) const = default;
};

struct AnswerDeliveryDeps {
  std::shared_ptr<integrations::agents::AgentSessions> sessions;
  std::shared_ptr<integrations::agents::RoundStarter> starter;
  // The agent program a revived round runs; none when it is not installed.
  std::function<std::optional<std::string>()> find_agent_cli;
  // Runs a revival where it may block, without waiting for it.
  std::function<void(std::function<void()>)> spawn;
  std::function<WallClock::time_point()> now = [] { return WallClock::now(); };
  // Whether the person let agents work in the vault; none: always.
  std::function<bool()> consent_given;
};

// The sessions whose map part (as a round session name carries it) matches `target`: with a
// target, those of that map, else those without a map part or that are no round session names;
// when a target matches none, the latter.
std::vector<std::string> sessions_for_card_map(const std::vector<std::string>& names,
                                               const std::optional<std::string>& target);

// The live session an answer goes to: of `names`, the sessions of the round `cadence` (by its
// name prefixes), narrowed to `period` (sessions of that period or of none) and to the map
// `map_target` (sessions_for_card_map); the greatest name of what is left.
std::optional<std::string> answer_target_session(const std::vector<std::string>& names,
                                                 std::string_view cadence,
                                                 const std::optional<std::string>& period,
                                                 const std::optional<std::string>& map_target);

// True when the key's cadence was never revived or its last revival is 180 seconds old or more.
bool revive_window_passed(const std::map<std::string, WallClock::time_point>& last_revival,
                          const ReviveKey& key, WallClock::time_point now);

class AnswerDelivery {
 public:
  AnswerDelivery(std::optional<std::filesystem::path> vault, std::optional<std::filesystem::path> bookkeeping,
                 WorkerEventFn emit, AnswerDeliveryDeps deps);
  AnswerDelivery(const AnswerDelivery&) = delete;
  AnswerDelivery& operator=(const AnswerDelivery&) = delete;

  // Whether held revivals, queued retries or answers waiting for consent wait, so a pass without
  // changes must still run.
  bool pending() const;
  // The delivery pass over the changed card paths, then the revivals it calls for. Blocking.
  void run(const std::vector<std::filesystem::path>& added_or_modified);

  // One card. Returns the key to revive when it is an answer whose round has no live session;
  // none otherwise (delivered, failed and queued, or nothing to deliver).
  std::optional<ReviveKey> deliver_card_answer(const std::filesystem::path& card);

 private:
  struct Groups {
    std::map<ReviveKey, std::vector<std::filesystem::path>> cards;
    void add(const ReviveKey& key, const std::filesystem::path& card) { cards[key].push_back(card); }
  };
  Groups pass(const std::vector<std::filesystem::path>& added_or_modified);
  void revive(Groups groups);

  std::optional<std::filesystem::path> vault_;
  std::optional<std::filesystem::path> bookkeeping_;
  WorkerEventFn emit_;
  AnswerDeliveryDeps deps_;

  std::map<std::string, std::string> handled_;  // card slug → the word of it dealt with
  std::map<std::string, WallClock::time_point> last_revival_;
  std::map<ReviveKey, std::vector<std::filesystem::path>> held_revivals_;
  std::map<std::filesystem::path, WallClock::time_point> retry_queue_;
  std::map<std::filesystem::path, unsigned> attempts_;
  std::vector<std::filesystem::path> waiting_consent_;  // answers whose revival waits for consent
  std::vector<std::filesystem::path> failed_;           // typing failed during this pass
};

}  // namespace tavrin::workers
