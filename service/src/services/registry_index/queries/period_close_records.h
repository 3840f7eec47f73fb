// The period-close workflow's state as JSON: a run's summary, its pauses, and the money round
// with the books and periods it delivers to.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace tavrin::services {

// One pause of a run; read from an object or a two-element array.
struct Interruption {
  std::string started;
  std::string stopped;
};

template <class V>
void describe(V& v, Interruption& r) {
  v.record("Interruption");
  v(codec::field("started", r.started));
  v(codec::field("stopped", r.stopped));
}

struct RunSummary {
  std::string period;
  std::optional<std::string> books{};
  std::optional<std::string> status{};
  std::optional<std::string> phase{};
  std::optional<std::string> current_activity{};
  std::optional<std::string> started_at{};
  std::optional<std::string> updated_at{};
  std::optional<std::string> closed_via{};
  std::vector<Interruption> interruptions{};
};

template <class V>
void describe(V& v, RunSummary& r) {
  v.record("RunSummary");
  v(codec::field("period", r.period));
  v(codec::field("books", r.books).skip_if_none());
  v(codec::field("status", r.status));
  v(codec::field("phase", r.phase));
  v(codec::field("current_activity", r.current_activity));
  v(codec::field("started_at", r.started_at));
  v(codec::field("updated_at", r.updated_at));
  v(codec::field("closed_via", r.closed_via).skip_if_none());
  v(codec::field("interruptions", r.interruptions).or_default().skip_if_empty());
}

// One (books, period) a period-close round delivers to, with the status of that period's run.
// Written as {"books":..,"period":..,"status":..}, books and status left out when absent.
struct RoundDestination {
  std::optional<std::string> books;
  std::string period;
  std::optional<std::string> status;
  friend bool operator==(const RoundDestination&, const RoundDestination&) = default;
};

template <class V>
void describe(V& v, RoundDestination& r) {
  v.record("RoundDestination");
  v(codec::field("books", r.books).skip_if_none());
  v(codec::field("period", r.period));
  v(codec::field("status", r.status).skip_if_none());
}

// The vault's money round as its round.md records it.
struct RoundSummary {
  std::optional<std::string> status;
  std::optional<std::string> current_activity;
  std::optional<std::string> swept_from;
  std::optional<std::string> swept_to;
  std::optional<std::string> scanned;
  std::optional<std::string> produced;
  std::vector<RoundDestination> destinations;
  std::optional<std::string> started_at;
  std::optional<std::string> updated_at;
};

template <class V>
void describe(V& v, RoundSummary& r) {
  v.record("RoundSummary");
  v(codec::field("status", r.status));
  v(codec::field("current_activity", r.current_activity));
  v(codec::field("swept_from", r.swept_from));
  v(codec::field("swept_to", r.swept_to));
  v(codec::field("scanned", r.scanned));
  v(codec::field("produced", r.produced));
  v(codec::field("destinations", r.destinations).or_default());
  v(codec::field("started_at", r.started_at));
  v(codec::field("updated_at", r.updated_at));
}

}  // namespace tavrin::services
