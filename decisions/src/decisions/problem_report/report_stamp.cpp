/*
 * Puts each value's byte length before it, so "a\n1:b" is written "5:a\n1:b" and cannot pass for
 * two values.
 */
#include "decisions/problem_report/report_stamp.h"

namespace tavrin::decisions {

std::string report_ok_stamp_text(const ReportOk& ok) {
  std::string text = "bug-report\n" + std::to_string(ok.approved_at.size()) + ":" + ok.approved_at + "\n";
  // An absent value gives "-" and an empty one "0:".
  for (const std::optional<std::string>* value :
       {&ok.description, &ok.reporter_email, &ok.screenshot_jpeg_base64, &ok.report_ref})
    text += *value ? std::to_string((*value)->size()) + ":" + **value + "\n" : std::string("-\n");
  return text;
}

}  // namespace tavrin::decisions
