/*
 * Keeps short-lived, counted permissions per report in a map, with one mutex held through both
 * granting and taking. A grant overwrites the report's earlier one, so uses never add up.
 */
#include "daemon/support/follow_up_approvals.h"

#include <iterator>

namespace tavrin::daemon::support {

void FollowUpApprovals::grant(const std::string& report, Clock::time_point now, std::string session) {
  std::lock_guard lock(mu_);
  // An entry lapses at the very moment its time is reached, the same bound take uses.
  std::erase_if(grants_, [now](const auto& entry) { return entry.second.until <= now; });
  grants_[report] = Grant{now + kFollowUpApprovalLife, kFollowUpApprovalUses, std::move(session)};
}

bool FollowUpApprovals::take(const std::string& report, Clock::time_point now,
                             const std::optional<std::string>& caller) {
  std::lock_guard lock(mu_);
  const auto found = grants_.find(report);
  if (found == grants_.end()) return false;
  // Another round's call spends nothing of the person's OK for this follow-up.
  if (caller && !found->second.session.empty() && *caller != found->second.session) return false;
  if (found->second.until <= now) {
    grants_.erase(found);
    return false;
  }
  // Two uses go to one, then to zero, which erases the entry; a third take finds nothing.
  if (--found->second.uses == 0) grants_.erase(found);
  return true;
}

}  // namespace tavrin::daemon::support
