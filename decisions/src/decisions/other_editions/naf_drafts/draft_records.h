// The records of a map's drafts: draft cards, and the batch cards that put drafts before the
// person together with the person's feedback on them. Each is described once; the JSON
// members come in the declared order. Absent optional texts of a draft and a feedback's
// absent item number are written as null; an item's absent `found` draft is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "decisions/other_editions/naf_records/citation.h"

namespace tavrin::decisions {

// One draft card in the map's "drafts/" or "campaigns/" folder.
struct Draft {
  std::string slug;          // the file name without ".md"
  std::string file;          // vault-relative path with "/" separators
  std::string subject_kind;  // "party" or "asset"
  std::string subject;       // the slug the card names under that key
  std::optional<std::string> channel;
  std::optional<std::string> status;  // trimmed; "proposed" waits for the person's decision
  std::optional<std::string> review;
  std::optional<std::string> date;  // "YYYY-MM-DD" taken from the start of the slug
  friend bool operator==(const Draft&, const Draft&) = default;
};
template <class V>
void describe(V& v, Draft& r) {
  using codec::field;
  v.record("Draft");
  v(field("slug", r.slug));
  v(field("file", r.file));
  v(field("subject_kind", r.subject_kind));
  v(field("subject", r.subject));
  v(field("channel", r.channel));
  v(field("status", r.status));
  v(field("review", r.review));
  v(field("date", r.date));
}

// One accepted line of a batch's "## Drafts" list: "<n>. [[<draft>]] — why".
struct BatchItem {
  std::uint64_t number = 0;
  std::string draft;           // in slug form: no folder part, no ".md"
  std::string why;             // trimmed
  std::optional<Draft> found;  // a copy of the map's first draft with that slug
  friend bool operator==(const BatchItem&, const BatchItem&) = default;
};
template <class V>
void describe(V& v, BatchItem& r) {
  using codec::field;
  v.record("BatchItem");
  v(field("number", r.number));
  v(field("draft", r.draft));
  v(field("why", r.why));
  v(field("found", r.found).skip_if_none());
}

// One accepted line of a batch's "Feedback" section.
struct Feedback {
  std::optional<std::uint64_t> item;  // the item number; none when the remark is for "all"
  std::string remark;                 // trimmed
  Citation source;
  friend bool operator==(const Feedback&, const Feedback&) = default;
};
template <class V>
void describe(V& v, Feedback& r) {
  using codec::field;
  v.record("Feedback");
  v(field("item", r.item));
  v(field("remark", r.remark));
  v(field("source", r.source));
}

// One batch card in the map's "drafts/" folder.
struct Batch {
  std::string slug;                // the file name without ".md"
  std::string file;                // vault-relative path
  std::string status;              // "open", "answered" or "done"; never absent
  std::vector<BatchItem> items;    // in line order
  std::vector<Feedback> feedback;  // in line order
  friend bool operator==(const Batch&, const Batch&) = default;
};
template <class V>
void describe(V& v, Batch& r) {
  using codec::field;
  v.record("Batch");
  v(field("slug", r.slug));
  v(field("file", r.file));
  v(field("status", r.status));
  v(field("items", r.items));
  v(field("feedback", r.feedback));
}

}  // namespace tavrin::decisions
