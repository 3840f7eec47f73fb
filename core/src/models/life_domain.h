// Life domains (areas of a person's life with a check-in cadence) and the processing policy:
// under which power condition each kind of background work may run.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace tavrin::models {

struct LifeDomain {
  std::string name;
  std::string description;
  std::string check_in;  // free text: "weekly", "monthly", "as_needed", "default", ...
  std::string icon;
  friend bool operator==(const LifeDomain&, const LifeDomain&) = default;
};

template <class V>
void describe(V& v, LifeDomain& r) {
  using codec::field;
  v.record("LifeDomain");
  v(field("name", r.name));
  v(field("description", r.description));
  v(field("check_in", r.check_in));
  v(field("icon", r.icon).or_default());
}

// The nine default domains, Health to Living Life.
std::vector<LifeDomain> default_life_domains();

enum class PowerPolicy { always, high_power_only, ac_only, manual };
constexpr auto describe_enum(PowerPolicy) {
  using W = codec::EnumWord<PowerPolicy>;
  return std::array{W{PowerPolicy::always, "always"}, W{PowerPolicy::high_power_only, "high_power_only"},
                    W{PowerPolicy::ac_only, "ac_only"}, W{PowerPolicy::manual, "manual"}};
}

struct ProcessingPolicy {
  PowerPolicy vlm_captioning = PowerPolicy::high_power_only;
  PowerPolicy voice_transcription = PowerPolicy::always;
  PowerPolicy triage = PowerPolicy::always;
  PowerPolicy llm_dreamer = PowerPolicy::manual;
  friend bool operator==(const ProcessingPolicy&, const ProcessingPolicy&) = default;
};

template <class V>
void describe(V& v, ProcessingPolicy& r) {
  using codec::field;
  v.record("ProcessingPolicy");
  v(field("vlm_captioning", r.vlm_captioning).or_default([] { return PowerPolicy::high_power_only; }));
  v(field("voice_transcription", r.voice_transcription).or_default([] { return PowerPolicy::always; }));
  v(field("triage", r.triage).or_default([] { return PowerPolicy::always; }));
  v(field("llm_dreamer", r.llm_dreamer).or_default([] { return PowerPolicy::manual; }));
}

}  // namespace tavrin::models
