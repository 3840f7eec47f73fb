#include "testing/python_fake.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/line_reader.h"

namespace tavrin::testing {

PythonFake start_python_fake(std::string_view program_name, const std::filesystem::path& script) {
  // Without the variable the path is relative to the current folder.
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  const auto program = std::filesystem::path(source ? source : ".") / "tests/common/fakes" / program_name;
  auto started = platform::SidecarChild::start({"/usr/bin/python3", {program.string(), script.string()}, {}});
  if (!started) throw std::runtime_error(started.error().to_string());
  PythonFake fake{std::move(*started), 0};
  platform::LineReader out(fake.process.take_stdout());
  std::string line;
  if (out.read_line(line, std::chrono::steady_clock::now() + std::chrono::seconds(30)) !=
      platform::LineReader::Status::line)
    throw std::runtime_error(std::string(program_name) + " did not start");
  // The line must be JSON such as {"port": 40001}; text that does not parse throws here.
  fake.port = nlohmann::json::parse(line)["port"].get<std::uint16_t>();
  return fake;
}

}  // namespace tavrin::testing
