#include "base/error.h"

namespace tavrin {

namespace {
const std::string& empty_text() {
  static const std::string empty;
  return empty;
}
}  // namespace

const std::string& Error::outermost() const {
  return messages_.empty() ? empty_text() : messages_.front();
}

const std::string& Error::root_cause() const {
  return messages_.empty() ? empty_text() : messages_.back();
}

std::string Error::to_string() const {
  std::string out;
  for (const auto& m : messages_) {
    if (!out.empty()) out += ": ";
    out += m;
  }
  return out;
}

}  // namespace tavrin
