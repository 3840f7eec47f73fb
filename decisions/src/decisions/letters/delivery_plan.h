// The agent's delivery plan, `delivery.md`: the steps by which the period's papers reach the
// accountant ("## Email · the accountant · ready"), each with a quote, a body, an attachments
// line and a "### worth a look" list, and the card the letter view shows for one step.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::decisions {

enum class DeliveryKind { email, upload, book, other };
enum class DeliveryStatus { draft, ready, doing, done, failed, other };

struct DeliveryStep {
  std::string word;  // the heading's first part as written
  std::string text;
  DeliveryKind kind = DeliveryKind::other;
  DeliveryStatus status = DeliveryStatus::other;
  std::optional<std::string> quote;
  std::string body;
  std::vector<std::string> worth_a_look;
  bool attachments = true;  // false after "attachments: 0 / no / none"
  friend bool operator==(const DeliveryStep&, const DeliveryStep&) = default;
};

// The steps in file order; a front matter closed by a "---" line and lines before the first
// heading are skipped.
std::vector<DeliveryStep> parse_delivery_steps(std::string_view text);

struct DeliveryCard {
  std::string eyebrow;
  std::string title;
  std::optional<std::string> state_line;
  bool asking = false;
  bool busy = false;
  bool done = false;
  bool failed = false;
  std::optional<std::string> notes_heading;
  std::vector<std::string> notes;
  std::optional<std::string> detail_label;
  bool detail_open = false;
  std::string body;
  bool ready = false;
  std::string go_ahead_label;
  bool go_ahead_sent = false;
  std::string sent_line;
  std::string change_label;
  std::optional<std::string> then_line;
  std::string go_ahead_request;
  friend bool operator==(const DeliveryCard&, const DeliveryCard&) = default;
};

// The card of step `index` (below the number of steps), before or after the go-ahead was asked,
// with or without the line naming the next step.
DeliveryCard delivery_step_card(const std::vector<DeliveryStep>& steps, std::size_t index,
                                bool go_ahead_asked, bool show_next_step);

// The card's 19 keys in declared order, absent values as null.
nlohmann::ordered_json delivery_card_json(const DeliveryCard& card);

}  // namespace tavrin::decisions
