// Small helpers the map record tests share.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decisions/naf_records/log_lines.h"
#include "decisions/naf_records/problem.h"

namespace tavrin::decisions::record_tests {

// The messages alone, in order.
inline std::vector<std::string> messages(const Problems& problems) {
  std::vector<std::string> out;
  for (const auto& p : problems) out.push_back(p.message);
  return out;
}

// A log line with only a date and an event, for the queries that read no more.
inline LogLine dated(std::string date, std::string event) {
  LogLine out;
  out.date = std::move(date);
  out.event = std::move(event);
  return out;
}

// The whole file, bytes as stored; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tavrin::decisions::record_tests
