// The cadences of the rounds (kept with the services, see services/dreamer_cadence.h) under the
// names the round code uses, and the era a person picks for a biography chapter.
#pragma once

#include <string>
#include <vector>

#include "services/dreamer_cadence.h"

namespace tavrin::workers {

using services::cadence_variant_name;
using services::cadence_wire_name;
using services::DreamerCadence;
using services::parse_cadence;

// The era chosen in the Life Book for a first chapter.
struct SelectedEra {
  std::string id;
  std::string name;
  std::string start;  // span, as the era list writes it
  std::string end;
  std::vector<std::string> places;
  std::vector<std::string> people;
};

}  // namespace tavrin::workers
