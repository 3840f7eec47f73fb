// Where the period stands and how the letter goes out: the stage of the run, the words over the
// letter and the talk box, the ready gate, the sending panel (let the assistant set it up or send
// it, or four moves by hand) and where the letter is by the period's correspondence log. The
// panel's words come from the `kovrix` catalog; the two request sentences are fixed, since the
// log is searched for them exactly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/i18n/locale.h"

namespace tavrin::desktop::vault {

struct PeriodView;

inline constexpr std::string_view kSetUpRequest = "Set it up in my mail, and stop before sending.";
inline constexpr std::string_view kSendForMeRequest =
    "Send the letter now, then check it is in my Sent folder and mark it sent.";

struct SendStep {
  std::string title, body;
  std::string act;  // "address", "subject", "letter" or "files"
  std::vector<std::string> buttons;
};

struct Whereabouts {
  enum class Kind { not_sent, asked, kovrix_says_sent };
  Kind kind = Kind::not_sent;
  std::optional<std::string> last_note;  // not_sent: the assistant's last word after the request
  bool send_for_me = false;              // asked: the request was to send it
  std::optional<std::string> at;         // kovrix_says_sent: the sent entry's time text
  std::string line;                      // kovrix_says_sent: the sent entry's summary
};

// Members in their JSON order.
struct SendPanel {
  std::string heading, set_up_title, set_up_badge, set_up_body, set_up_button, set_up_request;
  std::string send_for_me_button, send_for_me_request, send_for_me_note, by_hand_title, by_hand_lead;
  std::vector<SendStep> steps;
  std::string mail_note, mail_button, sent_label, sent_pending_label, sent_note, confirm_label;
  Whereabouts whereabouts;
  std::string whereabouts_line;
};

// "working", "ready_to_send", "sent" or "filed" for the run's status.
std::string_view stage_word(std::string_view status);

// Where the log says the letter is. `status` is the run's, as stored.
Whereabouts letter_whereabouts(std::string_view status, std::string_view correspondence_log);

// Fills stage, eyebrow, steer_placeholder, ready_line, ready_note and send from the view's status,
// recipient word and attachments (files staged, receipts missing) and the correspondence log.
void fill_send_fields(PeriodView& view, std::string_view correspondence_log,
                      const decisions::UiLocale& locale);

// The panel as JSON text, members in declared order.
std::string send_panel_json(const SendPanel& panel);

}  // namespace tavrin::desktop::vault
