/*
 * Builds the stamp text from a fixed first line and the untouched reference, with no closing line
 * feed.
 */
#include "decisions/problem_report/follow_up_stamp.h"

namespace tavrin::decisions {

std::string follow_up_ok_stamp_text(std::string_view follows_report) {
  return "report-follow-up\n" + std::string(follows_report);
}

}  // namespace tavrin::decisions
