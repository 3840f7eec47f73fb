/*
 * Both readers hand the text to the YAML codec, which fills the record by way of its describe
 * function.
 */
#include "workers/time_logs_frontmatter.h"

#include "codec/yaml_codec.h"

namespace tavrin::workers {

Result<TimeDataFrontmatter> parse_time_data_frontmatter(std::string_view yaml) {
  return codec::from_yaml<TimeDataFrontmatter>(yaml);
}

Result<TimeLogSummaryFrontmatter> parse_time_log_summary_frontmatter(std::string_view yaml) {
  return codec::from_yaml<TimeLogSummaryFrontmatter>(yaml);
}

}  // namespace tavrin::workers
