// Test helper: the scriptable stand-in sidecar (tests/common/fakes/fake_wirrel.py) behind a program file
// of its own, with its script and the record of what it was asked.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::integrations::transcription {

class FakeWirrel {
 public:
  // `script` holds the fake's settings; its record file is added here.
  explicit FakeWirrel(nlohmann::json script = nlohmann::json::object()) {
    script["record"] = (dir_ / "record.jsonl").string();
    testing::write_file(dir_ / "script.json", script.dump());
    const char* source = std::getenv("QUOBEL_SOURCE_DIR");
    std::filesystem::path fake =
        std::filesystem::path(source ? source : ".") / "tests/common/fakes/fake_wirrel.py";
    // exec keeps the process id, so the program we start is the fake itself.
    testing::write_file(program(), "#!/bin/sh\necho $$ > '" + (dir_ / "pid").string() +
                                       "'\nFAKE_WIRREL_SCRIPT='" + (dir_ / "script.json").string() +
                                       "' exec python3 '" + fake.string() + "' \"$@\"\n");
    std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
  }

  std::filesystem::path program() const { return dir_ / "wirrel"; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // The process id of the last start (the program writes it before anything else).
  int pid() const { return std::stoi(testing::read_file(dir_ / "pid")); }

  // Every recorded line so far: the start, then one per request.
  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ / "record.jsonl");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    for (auto& r : records())
      if (r["event"] == "request") out.push_back(r);
    return out;
  }

 private:
  testing::TempDir dir_;
};

}  // namespace tavrin::integrations::transcription
