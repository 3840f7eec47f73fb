// The person's notes held for the next round of a cadence (note_delivery.h), kept on disk so a
// restart of the service does not lose one: "held-notes.json" in the per-vault cache folder,
// beside "held-rounds.json", rewritten whole and atomically after every change. A file that
// cannot be read, or does not read as a list of notes, counts as empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "daemon/dreamer_trigger/trigger_body.h"

namespace tavrin::daemon::dreamer_trigger {

struct HeldNote {
  std::string id;  // unique in the list
  std::string cadence;
  std::optional<std::string> period;
  std::optional<std::string> map;
  std::string session;         // the finishing round the note waits for
  std::int64_t held_at;        // Unix seconds
  DreamerTriggerBody request;  // as it came, note included: what the next try runs
  bool from_round = false;     // an agent round's note; a note kept without the key is the person's
  friend bool operator==(const HeldNote&, const HeldNote&) = default;
};

template <class V>
void describe(V& v, HeldNote& r) {
  using codec::field;
  v.record("HeldNote");
  v(field("id", r.id));
  v(field("cadence", r.cadence));
  v(field("period", r.period));
  v(field("map", r.map));
  v(field("session", r.session));
  v(field("held_at", r.held_at));
  v(field("request", r.request));
  v(field("from_round", r.from_round).or_default());
}

// Thread-safe; not copyable. The file is asked for again at every save.
class HeldNoteStore {
 public:
  explicit HeldNoteStore(std::function<std::filesystem::path()> file);
  HeldNoteStore(const HeldNoteStore&) = delete;
  HeldNoteStore& operator=(const HeldNoteStore&) = delete;

  // Keeps `note` under a fresh id (the one given is replaced) and returns that id.
  std::string add(HeldNote note);
  // Removes the note; false when it was not there (settled already).
  bool remove(const std::string& id);
  std::vector<HeldNote> snapshot() const;

 private:
  void save() const;  // lock held

  const std::function<std::filesystem::path()> file_;
  mutable std::mutex mu_;
  std::vector<HeldNote> notes_;
  std::uint64_t next_ = 0;
};

// The service's store, loaded on first use from the per-vault cache folder of that moment.
HeldNoteStore& held_notes();

}  // namespace tavrin::daemon::dreamer_trigger
