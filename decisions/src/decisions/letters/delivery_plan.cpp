/*
 * Turns the delivery plan's text into steps, and one step into the card shown for it and that
 * card's JSON. parse_delivery_steps skips the frontmatter and splits at "## " headings;
 * step_from_heading reads each heading, and fill_step_content sorts the lines beneath it into
 * quote, attachments flag, notes and body. delivery_step_card derives its wording and flags from
 * the step, its place in the list and whether the go-ahead was asked. Nothing is kept between
 * calls, so the caller passes the list and the go-ahead state each time.
 */
#include "decisions/letters/delivery_plan.h"

#include <nlohmann/json.hpp>

#include "codec/json_members.h"
#include "decisions/money_round/money_text.h"
#include "decisions/using_the_app/edition.h"
#include "text/case.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kPartSeparator = " \xC2\xB7 ";

// Gives at least one part, even for an empty heading, so callers may use front() and back().
// Without a separator find returns npos, and substr(0, npos) takes all that is left.
std::vector<std::string> heading_parts(std::string_view heading) {
  std::vector<std::string> parts;
  while (true) {
    const auto at = heading.find(kPartSeparator);
    parts.emplace_back(text::trim(heading.substr(0, at)));
    if (at == std::string_view::npos) return parts;
    heading.remove_prefix(at + kPartSeparator.size());
  }
}

DeliveryKind delivery_kind(std::string_view word) {
  const std::string w = text::to_lower(word);
  if (w == "email") return DeliveryKind::email;
  if (w == "upload") return DeliveryKind::upload;
  if (w == "book") return DeliveryKind::book;
  return DeliveryKind::other;
}

DeliveryStatus delivery_status(std::string_view word) {
  const std::string w = text::to_lower(word);
  if (w == "draft") return DeliveryStatus::draft;
  if (w == "ready") return DeliveryStatus::ready;
  if (w == "doing") return DeliveryStatus::doing;
  if (w == "done") return DeliveryStatus::done;
  if (w == "failed") return DeliveryStatus::failed;
  return DeliveryStatus::other;
}

// The number of parts decides their meaning. One part is both word and text; two are word and
// text, with no status; from three on the last is the status and the middle is joined again, so
// "Upload · the portal · May files · done" has the text "the portal · May files". A last part that
// is no known status is still taken out of the text.
DeliveryStep step_from_heading(std::string_view heading) {
  const auto parts = heading_parts(heading);
  DeliveryStep step;
  step.word = parts.front();
  if (parts.size() == 1) {
    step.text = parts.front();
    return step;
  }
  step.kind = delivery_kind(parts.front());
  if (parts.size() == 2) {
    step.text = parts[1];
    return step;
  }
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    if (i > 1) step.text += kPartSeparator;
    step.text += parts[i];
  }
  step.status = delivery_status(parts.back());
  return step;
}

// The order matters: the quote is only looked for at the top, attachments lines are taken out
// next, and the notes section is cut from what remains. A ">" line further down stays in the body.
void fill_step_content(DeliveryStep& step, const std::vector<std::string_view>& pending) {
  std::size_t at = 0;
  while (at < pending.size() && text::trim(pending[at]).empty()) ++at;
  std::string quote;
  for (; at < pending.size() && pending[at].starts_with('>'); ++at) {
    if (!quote.empty()) quote += ' ';
    quote += text::trim(pending[at].substr(1));
  }
  if (const std::string_view q = text::trim(quote); !q.empty()) step.quote = std::string(q);

  std::vector<std::string_view> lines;
  for (; at < pending.size(); ++at) {
    const std::string lower = text::to_lower(text::trim(pending[at]));
    if (!lower.starts_with("attachments:")) {
      lines.push_back(pending[at]);
      continue;
    }
    // 12 is the length of "attachments:". The line leaves the body whatever its value; "0", "no"
    // and "none" clear the flag, and nothing here sets it again.
    const std::string_view value = text::trim(std::string_view(lower).substr(12));
    if (value == "0" || value == "no" || value == "none") step.attachments = false;
  }

  std::vector<std::string_view> body = lines;
  for (std::size_t h = 0; h < lines.size(); ++h) {
    if (text::to_lower(text::trim(lines[h])) != "### worth a look") continue;
    std::size_t end = h + 1;
    // Moves end past the section. Blank lines, list items and indented continuations of an item
    // belong to it; a line starting with "#" or unindented plain text ends it and stays in the
    // body. "- Check the VAT line" followed by "  against the receipt" makes one note.
    for (; end < lines.size(); ++end) {
      const std::string_view line = lines[end];
      const std::string_view t = text::trim(line);
      if (t.empty()) continue;
      if (t.starts_with('#')) break;
      if (t.starts_with("- ") || t.starts_with("* ")) {
        step.worth_a_look.emplace_back(text::trim(t.substr(2)));
      } else if ((line.starts_with(' ') || line.starts_with('\t')) && !step.worth_a_look.empty()) {
        step.worth_a_look.back() += " " + std::string(t);
      } else {
        break;
      }
    }
    // Keeps [0, h) and [end, size), so the heading goes with its notes while text on both sides
    // stays. The break then leaves any later section of the same name in the body.
    body.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(h));
    body.insert(body.end(), lines.begin() + static_cast<std::ptrdiff_t>(end), lines.end());
    break;
  }
  std::string joined;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += body[i];
  }
  step.body = std::string(text::trim(joined));
}

std::string action_text(const DeliveryStep& step, bool lower_case) {
  switch (step.kind) {
    case DeliveryKind::email:
      return (lower_case ? "email " : "Email ") + step.text;
    case DeliveryKind::upload:
      return (lower_case ? "upload to " : "Upload to ") + step.text;
    case DeliveryKind::book:
      return (lower_case ? "book in " : "Book in ") + step.text;
    case DeliveryKind::other:
      break;
  }
  return step.text;
}

}  // namespace

std::vector<DeliveryStep> parse_delivery_steps(std::string_view text) {
  // Any line that begins with "---" opens the plan's frontmatter; a plan left unclosed is read
  // whole.
  constexpr text::FrontmatterRules kPlanFrontmatter{.byte_order_mark = false,
                                                    .open = text::FenceLine::prefix,
                                                    .close = text::FenceLine::trimmed,
                                                    .close_ends_text = true,
                                                    .adjacent_fences = true};
  if (const auto span = text::find_frontmatter(text, kPlanFrontmatter)) text = text.substr(span->body);
  std::vector<DeliveryStep> steps;
  std::optional<DeliveryStep> open;
  std::vector<std::string_view> pending;
  // A step is kept even with nothing under its heading. pending must be emptied here, or the next
  // step would take in these lines.
  const auto close = [&] {
    if (!open) return;
    fill_step_content(*open, pending);
    steps.push_back(*std::move(open));
    open.reset();
    pending.clear();
  };
  for (std::string_view line : split_text_lines(text)) {
    if (line.size() > 2 && line.starts_with("## ")) {
      close();
      open = step_from_heading(line.substr(3));
    } else if (open) {
      pending.push_back(line);
    }
  }
  close();
  return steps;
}

DeliveryCard delivery_step_card(const std::vector<DeliveryStep>& steps, std::size_t index,
                                bool go_ahead_asked, bool show_next_step) {
  // at() throws std::out_of_range for an index outside the list, an empty list included.
  const DeliveryStep& step = steps.at(index);
  const std::string action = action_text(step, false);
  const bool done = step.status == DeliveryStatus::done;
  const bool ready = step.status == DeliveryStatus::ready;
  DeliveryCard card;
  // The plan is this application's, by the name the person knows it by.
  const std::string plan = std::string(edition_info(kThisEdition).display_name) + "'s plan \xC2\xB7 ";
  card.eyebrow = steps.size() == 1 ? plan + action
                                   : plan + "step " + std::to_string(index + 1) + " of " +
                                         std::to_string(steps.size()) + " \xC2\xB7 " + action;
  card.title = step.quote.value_or(action);
  switch (step.status) {
    case DeliveryStatus::draft:
      card.state_line = "being prepared";
      break;
    case DeliveryStatus::ready:
      card.state_line = go_ahead_asked ? "on its way" : "needs your OK";
      break;
    case DeliveryStatus::doing:
      card.state_line = "doing it now";
      break;
    case DeliveryStatus::done:
      card.state_line = "done";
      break;
    case DeliveryStatus::failed:
      card.state_line = "didn't go through";
      break;
    case DeliveryStatus::other:
      break;
  }
  // A ready step is either asking or busy, never both: go_ahead_asked moves it from one to the
  // other while its status in the plan is still ready.
  card.asking = ready && !go_ahead_asked;
  card.busy = step.status == DeliveryStatus::doing || (ready && go_ahead_asked);
  card.done = done;
  card.failed = step.status == DeliveryStatus::failed;
  if (!done && !step.worth_a_look.empty()) {
    card.notes_heading = "Worth a look before I go ahead";
    card.notes = step.worth_a_look;
  }
  if (!step.body.empty()) {
    switch (step.kind) {
      case DeliveryKind::upload:
        card.detail_label = done ? "What I uploaded" : "Show what I'll upload";
        break;
      case DeliveryKind::book:
        card.detail_label = done ? "What I booked" : "Show what I'll book";
        break;
      default:
        card.detail_label = done ? "What I did" : "Show the details";
        break;
    }
  }
  card.detail_open = card.failed;
  card.body = step.body;
  card.ready = ready;
  card.go_ahead_label = go_ahead_asked ? "Asked" : "Go ahead";
  card.go_ahead_sent = go_ahead_asked;
  card.sent_line = "I'm on it. This turns to done when it's in.";
  card.change_label = "Change something\xE2\x80\xA6";
  if (!done && show_next_step && index + 1 < steps.size()) {
    const DeliveryStep& next = steps[index + 1];
    // index counts from 0 and the wording from 1, so the step after index 0 is called step 2.
    card.then_line = "Then: step " + std::to_string(index + 2) + ", " + action_text(next, true);
    if (next.quote) *card.then_line += " \xC2\xB7 " + *next.quote;
  }
  // Built from the heading's own word, not the kind, so "Fax · the office · later" asks for "Fax ·
  // the office" although its kind is other.
  card.go_ahead_request = "Go ahead: " + step.word + " \xC2\xB7 " + step.text;
  return card;
}

// ordered_json keeps keys in the order they are first assigned, so moving a line here moves the
// key in the output.
nlohmann::ordered_json delivery_card_json(const DeliveryCard& card) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["eyebrow"] = card.eyebrow;
  out["title"] = card.title;
  out["state_line"] = codec::text_or_null<nlohmann::ordered_json>(card.state_line);
  out["asking"] = card.asking;
  out["busy"] = card.busy;
  out["done"] = card.done;
  out["failed"] = card.failed;
  out["notes_heading"] = codec::text_or_null<nlohmann::ordered_json>(card.notes_heading);
  out["notes"] = card.notes;
  out["detail_label"] = codec::text_or_null<nlohmann::ordered_json>(card.detail_label);
  out["detail_open"] = card.detail_open;
  out["body"] = card.body;
  out["ready"] = card.ready;
  out["go_ahead_label"] = card.go_ahead_label;
  out["go_ahead_sent"] = card.go_ahead_sent;
  out["sent_line"] = card.sent_line;
  out["change_label"] = card.change_label;
  out["then_line"] = codec::text_or_null<nlohmann::ordered_json>(card.then_line);
  out["go_ahead_request"] = card.go_ahead_request;
  return out;
}

}  // namespace tavrin::decisions
