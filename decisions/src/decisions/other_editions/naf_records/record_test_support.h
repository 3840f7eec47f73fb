// Small helpers the map record tests share.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decisions/other_editions/naf_records/log_lines.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/problem.h"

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

// The ".md" notes under a fixture folder, keyed by their path below it.
inline NotesSnapshot fixture_notes(const std::filesystem::path& root) {
  NotesSnapshot notes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
    if (entry.is_regular_file() && relative.ends_with(".md"))
      notes.files.emplace(relative, read_file(entry.path()));
  }
  return notes;
}

// Expects the stored file to hold `actual`; with QUOBEL_REWRITE_FIXTURES set, writes it instead,
// to be checked by hand before it is committed.
inline void expect_stored_text(const std::filesystem::path& stored, const std::string& actual) {
  if (std::getenv("QUOBEL_REWRITE_FIXTURES")) {
    std::ofstream(stored, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(read_file(stored), actual) << stored.filename().string() << " should read:\n" << actual;
}

}  // namespace tavrin::decisions::record_tests
