// The photo library self-test: the photos of the index are counted and the newest few are read
// one at a time until the text comes off one; with no photos the access state says why. The
// answers carry keys of the verify_photos family for the screens' own language.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>

#include "daemon/engine_check/verify_step.h"

namespace tavrin::daemon {
struct DaemonState;
}

namespace tavrin::daemon::verify {

inline constexpr std::chrono::seconds kPhotoTextLimit{30};
inline constexpr int kPhotosTried = 5;

boost::asio::awaitable<engine_check::VerifyStepResult> verify_photos(DaemonState& state);

// How the photos that were tried came out, and the answer it makes.
struct PhotoTries {
  std::int64_t found = 0;           // photos in the index
  int tried = 0;                    // identifiers tried
  std::optional<std::string> text;  // the trimmed text of the photo read; none when none was
  std::string last_failure;
  bool not_local = false;
};
engine_check::VerifyStepResult photos_outcome(const PhotoTries& tries);

}  // namespace tavrin::daemon::verify
