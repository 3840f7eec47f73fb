#include "utils/exiv2_session.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace tavrin::utils {
namespace {

thread_local unsigned long t_problems = 0;

// exiv2 otherwise prints its warnings to standard error, which is kept for our own log lines.
void count_problem(int level, const char*) {
  if (level >= Exiv2::LogMsg::warn) ++t_problems;
}

}  // namespace

void ensure_exiv2_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::XmpParser::initialize();
    Exiv2::enableBMFF(true);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
    Exiv2::LogMsg::setHandler(count_problem);
  });
}

Exiv2ProblemCount::Exiv2ProblemCount() : start_(t_problems) {}

unsigned long Exiv2ProblemCount::count() const {
  return t_problems - start_;
}

}  // namespace tavrin::utils
