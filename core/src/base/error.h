// Error values with a chain of context messages and a kind, and Result<T> built on std::expected.
//
// An Error holds its messages outermost first: adding context ("Failed to load config") puts
// a new message in front. Printed, the chain reads "outer: inner: root cause".
//
// The kind says what went wrong in terms a caller can act on (retry later, skip, give up). It is
// set where the error is made and adding context keeps it, so callers decide on the kind and
// never on the wording, which stays free to change.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

enum class ErrorKind : std::uint8_t {
  other,          // nothing a caller tells apart
  not_found,      // what was asked for is not there (a file, an asset, a place, a model)
  timed_out,      // no answer within the time allowed
  refused,        // the peer could not be reached (connection refused, request not sent)
  dropped,        // the connection broke during the exchange
  unavailable,    // what should serve is not ready or not here (engine absent, model downloading)
  server_error,   // the peer took the request and failed inside it (HTTP 5xx, its runner died)
  busy,           // held by someone else (a lock, a note another worker owns)
  superseded,     // the work no longer applies: its item changed state meanwhile
  rate_limited,   // the peer asks us to slow down
  cancelled,      // stopped on purpose (shutdown, preemption)
  invalid_input,  // the input cannot be used as given
  malformed,      // the text breaks its format's grammar or stops short (a JSON syntax error)
  io,             // a local read or write failed
};

// The kind's name in lower case with underscores ("not_found"), for logs and tests.
std::string_view error_kind_name(ErrorKind kind);

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) { messages_.push_back(std::move(message)); }
  Error(ErrorKind kind, std::string message) : kind_(kind) { messages_.push_back(std::move(message)); }

  // Puts `message` in front of the chain and returns *this for chaining. The kind stays.
  Error& context(std::string message) & {
    messages_.insert(messages_.begin(), std::move(message));
    return *this;
  }
  Error&& context(std::string message) && { return std::move(context(std::move(message))); }

  ErrorKind kind() const { return kind_; }
  bool is(ErrorKind kind) const { return kind_ == kind; }
  // Gives the error a kind after the fact, where the maker learns more than the callee knew.
  Error& set_kind(ErrorKind kind) & {
    kind_ = kind;
    return *this;
  }
  Error&& set_kind(ErrorKind kind) && { return std::move(set_kind(kind)); }

  // The outermost message (empty when the chain is empty).
  const std::string& outermost() const;
  // The innermost message, the root cause (empty when the chain is empty).
  const std::string& root_cause() const;
  const std::vector<std::string>& messages() const { return messages_; }

  // All messages joined by ": ", outermost first.
  std::string to_string() const;

  // Two errors are equal when both their messages and their kind are.
  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::vector<std::string> messages_;
  ErrorKind kind_ = ErrorKind::other;
};

// The exchange with a peer never completed: the connection was refused, broke, or ran out of time.
inline bool is_connection_failure(const Error& error) {
  return error.is(ErrorKind::refused) || error.is(ErrorKind::dropped) || error.is(ErrorKind::timed_out);
}

template <class T = void>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail("No vault configured");`.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected<Error>(Error(kind, std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

// Adds a context message to a failed result; a success passes through unchanged.
template <class T>
Result<T> with_context(Result<T> result, std::string message) {
  if (!result) result.error().context(std::move(message));
  return result;
}

}  // namespace tavrin
