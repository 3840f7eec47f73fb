/*
 * Reads data-file text into either of two records; the record type alone decides which members are
 * required and which are skipped.
 */
#include "utils/time_logs/time_data_records.h"

#include "codec/json_read.h"

namespace tavrin::time_logs::time_data {

Result<TimeLogDataJson> read_time_log_data_json(std::string_view text) {
  return codec::from_json_text<TimeLogDataJson>(text);
}

Result<TimeLogOutput> read_time_log_output(std::string_view text) {
  return codec::from_json_text<TimeLogOutput>(text);
}

}  // namespace tavrin::time_logs::time_data
