/*
 * Implements the error chain, a vector of messages with the outermost in front and the root cause
 * at the back, and the names of the error kinds.
 */
#include "base/error.h"

namespace tavrin {

namespace {
// A static string lets the accessors return a reference that stays valid even when the chain is
// empty.
const std::string& empty_text() {
  static const std::string empty;
  return empty;
}
}  // namespace

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::other:
      return "other";
    case ErrorKind::not_found:
      return "not_found";
    case ErrorKind::timed_out:
      return "timed_out";
    case ErrorKind::refused:
      return "refused";
    case ErrorKind::dropped:
      return "dropped";
    case ErrorKind::unavailable:
      return "unavailable";
    case ErrorKind::server_error:
      return "server_error";
    case ErrorKind::busy:
      return "busy";
    case ErrorKind::superseded:
      return "superseded";
    case ErrorKind::rate_limited:
      return "rate_limited";
    case ErrorKind::cancelled:
      return "cancelled";
    case ErrorKind::invalid_input:
      return "invalid_input";
    case ErrorKind::malformed:
      return "malformed";
    case ErrorKind::not_regular:
      return "not_regular";
    case ErrorKind::io:
      return "io";
  }
  // Reached only by a value outside the enumerators.
  return "other";
}

const std::string& Error::outermost() const {
  return messages_.empty() ? empty_text() : messages_.front();
}

const std::string& Error::root_cause() const {
  return messages_.empty() ? empty_text() : messages_.back();
}

std::string Error::to_string() const {
  std::string out;
  for (const auto& m : messages_) {
    // Tests the text so far, not the position, so an empty first message adds no separator: "" and
    // "a" join to "a".
    if (!out.empty()) out += ": ";
    out += m;
  }
  return out;
}

Error& Error::context(std::string message) & {
  messages_.insert(messages_.begin(), std::move(message));
  return *this;
}

Error Error::flattened(std::string_view context) const {
  // The result holds one message, so outermost() and root_cause() both return the whole text.
  // "Save" over the chain "a", "b" becomes "Save: a: b".
  if (context.empty()) return Error(kind_, to_string());
  return Error(kind_, std::string(context) + ": " + to_string());
}

}  // namespace tavrin
