// Why one attempt to install the app's Node.js runtime or the Chrome browser failed. The
// installers log the failure as `Name("message")` and go on with a copy already installed.
#pragma once

#include <string>

namespace tavrin::services {

struct NodeInstallFailure {
  enum class Kind { Download, Checksum, Setup };
  Kind kind;
  std::string message;
};

struct ChromeInstallFailure {
  enum class Kind { Download, Unverified, Setup };
  Kind kind;
  std::string message;
};

// The kind's name, then the message debug-quoted in parentheses: Checksum("abc").
std::string log_text(const NodeInstallFailure& failure);
std::string log_text(const ChromeInstallFailure& failure);

}  // namespace tavrin::services
