// The request records of the period-close actions and of the favour asks. Optional fields take
// their defaults when left off, so the array forms may end early after the required values.
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"
#include "services/favour_ledger.h"

namespace tavrin::daemon::server {

struct RunStatusBody {  // POST /period-close/run/status
  std::string period;
  std::string status;
  std::optional<std::string> activity;
  std::optional<std::string> books;
};
template <class V>
void describe(V& v, RunStatusBody& r) {
  v.record("RunStatusBody");
  v(codec::field("period", r.period));
  v(codec::field("status", r.status));
  v(codec::field("activity", r.activity).or_default());
  v(codec::field("books", r.books).or_default());
}

struct RunCloseBody {  // POST /period-close/run/close
  std::string period;
  std::optional<std::string> note;
  std::optional<std::string> books;
};
template <class V>
void describe(V& v, RunCloseBody& r) {
  v.record("RunCloseBody");
  v(codec::field("period", r.period));
  v(codec::field("note", r.note).or_default());
  v(codec::field("books", r.books).or_default());
}

struct MaterialStatusBody {  // POST /period-close/material/status
  std::string period;
  std::string line_key;
  std::string status;
  std::optional<std::string> books;
};
template <class V>
void describe(V& v, MaterialStatusBody& r) {
  v.record("MaterialStatusBody");
  v(codec::field("period", r.period));
  v(codec::field("line_key", r.line_key));
  v(codec::field("status", r.status));
  v(codec::field("books", r.books).or_default());
}

struct CorrespondenceBody {  // POST /period-close/run/correspondence
  std::string period;
  std::string kind;
  std::string text;
  std::optional<std::string> books;
};
template <class V>
void describe(V& v, CorrespondenceBody& r) {
  v.record("CorrespondenceBody");
  v(codec::field("period", r.period));
  v(codec::field("kind", r.kind));
  v(codec::field("text", r.text));
  v(codec::field("books", r.books).or_default());
}

// POST /period-close/favour-ask. `facts` may be left out but not given as null.
struct FavourAskBody {
  std::string period;
  services::Facts facts;  // the defaults when the body leaves the key out
  bool paying = false;
  bool force = false;
  // Not read from the body's keys: whether the body gave `facts` at all (favour_ask_routes), so
  // an ask without them keeps the facts recorded for the period.
  bool facts_given = false;
};
template <class V>
void describe(V& v, FavourAskBody& r) {
  v.record("FavourAskBody");
  v(codec::field("period", r.period));
  v(codec::field("facts", r.facts).or_default());
  v(codec::field("paying", r.paying).or_default());
  v(codec::field("force", r.force).or_default());
}

struct AsksSilenceBody {  // POST /kovrix/asks/silence
  bool silenced = false;
  std::optional<std::string> reason;
};
template <class V>
void describe(V& v, AsksSilenceBody& r) {
  v.record("AsksSilenceBody");
  v(codec::field("silenced", r.silenced));
  v(codec::field("reason", r.reason).or_default());
}

struct AskOutcomeBody {  // POST /kovrix/asks/outcome
  std::string period;
  std::string outcome;
};
template <class V>
void describe(V& v, AskOutcomeBody& r) {
  v.record("AskOutcomeBody");
  v(codec::field("period", r.period));
  v(codec::field("outcome", r.outcome));
}

}  // namespace tavrin::daemon::server
