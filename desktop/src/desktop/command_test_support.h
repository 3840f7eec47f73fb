// Test helper (tests only): a page command called through the app's command table as a page
// calls it, waiting for its reply, which may come from another thread. A name the table does
// not have answers the dispatcher's own "not found" text.
#pragma once

#include <future>
#include <string>

#include "desktop/command_table.h"
#include "desktop/dispatcher.h"
#include "desktop/test_support.h"

namespace tavrin::desktop::testing {

inline Answer call_app_command(Shell& shell, const std::string& name, const std::string& payload = "{}") {
  std::promise<Answer> answer;
  auto got = answer.get_future();
  Invocation inv{name, payload, false, Reply([&answer](bool ok, std::string text) {
                   answer.set_value({ok, text});
                 })};
  if (!dispatch_command(app_command_table(), shell, std::move(inv)))
    return {false, command_not_found_text(name)};
  return got.get();
}

inline Answer call_app_command(const std::string& name, const std::string& payload = "{}") {
  RecordingShell shell;
  return call_app_command(shell, name, payload);
}

}  // namespace tavrin::desktop::testing
