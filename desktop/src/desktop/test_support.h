// Helpers for this folder's tests: a temporary folder (the decisions tests' one), environment variables set for one test,
// and a shell that records what it was asked to do.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "decisions/testing/scratch_folder.h"
#include "desktop/shell.h"

namespace tavrin::desktop::testing {

using TempDir = decisions::testing::ScratchFolder;

// Sets (or, with none, unsets) a variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A page call's answer as the tests compare it.
struct Answer {
  bool ok = false;
  std::string text;
  bool operator==(const Answer&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << (a.ok ? "ok " : "error ") << a.text;
}

// Runs posted work at once on the calling thread; records hides, raises, events and exits.
class RecordingShell : public Shell {
 public:
  bool visible = true;
  int hides = 0;
  int raises = 0;
  std::optional<int> exit_code;
  std::vector<std::string> events;
  bool page_listens = true;

  bool window_visible() const override { return visible; }
  void hide_window() override {
    ++hides;
    visible = false;
  }
  void raise_window() override {
    ++raises;
    visible = true;
  }
  void emit(std::string_view event, std::string_view, std::function<void(bool)> done) override {
    events.emplace_back(event);
    done(page_listens);
  }
  void post_to_main(std::function<void()> work) override { work(); }
  void exit_loop(int code) override { exit_code = code; }
  std::optional<std::filesystem::path> resource_dir() const override { return resources; }
  std::optional<std::filesystem::path> resources;
};

}  // namespace tavrin::desktop::testing
