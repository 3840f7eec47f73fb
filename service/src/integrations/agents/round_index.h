// The vault's index after a round: inside its sandbox a round commits through an index of its
// own, so when it has moved HEAD the vault's index outside still holds the tree before, and a
// person's plain `git commit` there would take back what the round committed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::integrations::agents {

// The commit the vault's HEAD is on now (none when unborn or unreadable), read before a round
// starts so that no commit of the round can come first.
struct HeadAtStart {
  std::filesystem::path vault;
  std::optional<std::string> commit;
};
HeadAtStart read_head_at_start(const std::filesystem::path& vault);

// Watches the started session `session` (a round's or the person's own, both of which commit
// through an index of their own): once it has ended, refresh_index_after_rounds resets the index.
void watch_round_index(const std::string& session, HeadAtStart head);

// The watched sessions, taken before the multiplexer is asked which sessions run: one watched
// later may not have been started when it answered.
std::vector<std::string> watched_round_sessions();

// For each of `watched` not among `listed` (the sessions running): when its vault's HEAD moved
// since it started, the vault's index is reset to HEAD's tree, the work tree left as it is; the
// watch ends unless the index could not be written (it is tried again on the next call).
void refresh_index_after_rounds(const std::vector<std::string>& watched,
                                const std::map<std::string, std::int64_t>& listed);

}  // namespace tavrin::integrations::agents
