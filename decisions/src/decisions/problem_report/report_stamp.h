// The text the person's stamp covers when they send a problem report from the app: the service
// sends a report with the logs only under that stamp, so no agent or other local caller can send
// one on its own word. Each value is written with its length, so no value can pass for another;
// the time of the OK makes two reports with the same words two OKs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

struct ReportOk {
  std::string approved_at;  // when the person pressed send
  std::optional<std::string> description;
  std::optional<std::string> reporter_email;
  std::optional<std::string> screenshot_jpeg_base64;
  std::optional<std::string> report_ref;
};

// "bug-report", the time, then each value as "<byte length>:<value>" (or "-" when not given),
// one a line, in the order of the record.
std::string report_ok_stamp_text(const ReportOk& ok);

}  // namespace tavrin::decisions
