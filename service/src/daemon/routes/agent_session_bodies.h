// Request records of the routes that reach the agent sessions: a note for the running rounds
// (POST /dreamer/message), ending one session (POST /dreamer/sessions/kill), the person's own
// session (POST /dreamer/sessions/start), the take notices seen (POST /dreamer/takes/seen), a troubleshooting
// agent (POST /troubleshoot/launch and /troubleshoot/summarise), a report's follow-up diagnosis (POST
// /troubleshoot/follow-up) and the follow-up's use of the person's consent (POST
// /troubleshoot/follow-up/approval). Each reads from an object (unknown keys skipped, a key given twice
// refused, null as absent) or from an array of its values in declared order, where the optional ones may be
// left off the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace tavrin::daemon::server {

struct DreamerMessageBody {
  std::string text;
  std::optional<std::string> cadence;  // only the rounds of this cadence
  std::optional<std::string> map;      // read and checked; delivery does not use it
};
template <class V>
void describe(V& v, DreamerMessageBody& r) {
  v.record("DreamerMessageBody");
  v(codec::field("text", r.text));
  v(codec::field("cadence", r.cadence).or_default());
  v(codec::field("map", r.map).or_default());
}

struct DreamerKillBody {
  std::string name;  // the session's full name
};
template <class V>
void describe(V& v, DreamerKillBody& r) {
  v.record("DreamerKillBody");
  v(codec::field("name", r.name));
}

// The take notices the person has seen (POST /dreamer/takes/seen), each as GET /dreamer/takes
// named it.
struct SeenTake {
  std::string session;
  std::string kind;
  std::int64_t at = 0;
};
template <class V>
void describe(V& v, SeenTake& r) {
  v.record("SeenTake");
  v(codec::field("session", r.session));
  v(codec::field("kind", r.kind));
  v(codec::field("at", r.at));
}

struct TakesSeenBody {
  std::vector<SeenTake> takes;
};
template <class V>
void describe(V& v, TakesSeenBody& r) {
  v.record("TakesSeenBody");
  v(codec::field("takes", r.takes));
}

// `{}` and `[]` read as a start without a note.
struct OwnSessionBody {
  std::optional<std::string> note;
};
template <class V>
void describe(V& v, OwnSessionBody& r) {
  v.record("OwnSessionBody");
  v(codec::field("note", r.note).or_default());
}

// `{}` and `[]` read as a troubleshooting start without the person's words.
struct TroubleshootBody {
  std::optional<std::string> prompt_preamble;
};
template <class V>
void describe(V& v, TroubleshootBody& r) {
  v.record("TroubleshootBody");
  v(codec::field("prompt_preamble", r.prompt_preamble).or_default());
}

// `follows_report` is needed in effect: the handler refuses a follow-up of no report.
struct FollowUpBody {
  std::optional<std::string> prompt_preamble;
  std::optional<std::string> follows_report;
  std::optional<std::string> screen;
  // The person's stamp over `follow_up_ok_stamp_text` of the trimmed report, made by the app.
  std::optional<std::string> stamp;
};
template <class V>
void describe(V& v, FollowUpBody& r) {
  v.record("FollowUpBody");
  v(codec::field("prompt_preamble", r.prompt_preamble).or_default());
  v(codec::field("follows_report", r.follows_report).or_default());
  v(codec::field("screen", r.screen).or_default());
  v(codec::field("stamp", r.stamp).or_default());
}

struct FollowUpApprovalBody {
  std::optional<std::string> follows_report;
};
template <class V>
void describe(V& v, FollowUpApprovalBody& r) {
  v.record("FollowUpApprovalBody");
  v(codec::field("follows_report", r.follows_report).or_default());
}

}  // namespace tavrin::daemon::server
