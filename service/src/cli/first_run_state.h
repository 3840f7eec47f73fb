// How far the app's first run has come, read from the set-up card: the question card
// "Registry/<folder>/questions/setup-business.md" of the vault. `app status` reports it as
// `first_run`, which agents in outside sessions read to learn whether to wait, relay the
// question, or go on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "codec/describe.h"

namespace tavrin::cli {

namespace first_run {

struct NotStarted {
  friend bool operator==(const NotStarted&, const NotStarted&) = default;
};
// The card is open: the question waits for the person.
struct Waiting {
  std::string question;               // the card's `question`, or empty
  std::optional<std::string> note;    // the card's `note`, when not empty
  std::optional<std::string> prompt;  // the card's "## Question" section, when not empty
  std::string card;                   // the card file's path
  friend bool operator==(const Waiting&, const Waiting&) = default;
};
struct Answered {
  std::string card;
  friend bool operator==(const Answered&, const Answered&) = default;
};
struct Done {
  friend bool operator==(const Done&, const Done&) = default;
};

template <class V>
void describe(V& v, NotStarted&) {
  v.record("not_started");
}
template <class V>
void describe(V& v, Waiting& r) {
  using codec::field;
  v.record("waiting");
  v(field("question", r.question));
  v(field("note", r.note));
  v(field("prompt", r.prompt));
  v(field("card", r.card));
}
template <class V>
void describe(V& v, Answered& r) {
  v.record("answered");
  v(codec::field("card", r.card));
}
template <class V>
void describe(V& v, Done&) {
  v.record("done");
}

}  // namespace first_run

// Written as an object whose "state" names the variant ("not_started", "waiting", "answered",
// "done"), with the variant's fields beside it; a missing note or prompt is null.
struct FirstRunState {
  std::variant<first_run::NotStarted, first_run::Waiting, first_run::Answered, first_run::Done> kind;
  friend bool operator==(const FirstRunState&, const FirstRunState&) = default;
};
template <class V>
void describe(V& v, FirstRunState& r) {
  v.tagged("FirstRunState", "state", r.kind);
}

// The state the first set-up card gives, taking the Registry's folders in byte order of their
// names: status "dismissed" is Done, "open" is Waiting, anything else (or none) Answered. Only
// regular files of at most 1 MiB count as cards, so a pipe or a device never holds the caller
// up. Without a card: Done when `first_run_finished`, else NotStarted. Blocks on file reads;
// never fails.
FirstRunState read_setup_business_cards(const std::filesystem::path& vault, bool first_run_finished);

}  // namespace tavrin::cli
