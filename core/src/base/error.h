// Error values with a chain of context messages and a kind, and Result<T> built on std::expected.
//
// An Error holds its messages outermost first: adding context ("Failed to load config") puts
// a new message in front. Printed, the chain reads "outer: inner: root cause".
//
// The kind says what went wrong in terms a caller can act on (retry later, skip, give up). It is
// set where the error is made and adding context keeps it, so callers decide on the kind and
// never on the wording, which stays free to change.
//
// Both Error and Result<T> are [[nodiscard]]: a dropped failure is a fault the compiler reports.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// Which kind to choose. Pick the most specific kind that fits; where a caller would treat two the
// same, either will do, but never pick a kind for its wording. Set it where the failure is first
// met (the system call, the peer's reply, the foreign library's code), once; a layer above adds
// context and keeps the kind, or sets a new one only when it knows more (set_kind).
//
//   not_found      The thing asked for by name does not exist: a file, note, asset, table row,
//                  model, place, program. Use invalid_input instead when the name itself is bad
//                  (empty, `..`, a NUL), and unavailable when it exists but cannot serve yet.
//   invalid_input  The caller's input cannot be used as given, whatever the state of the system:
//                  a bad argument, a value out of range, a path that leaves its root, a request
//                  the rules refuse. Retrying the same input fails the same way.
//   malformed      Text or bytes break their format's grammar or stop short: JSON, YAML, CSV,
//                  a zip, a frontmatter block. Use it for what was read, invalid_input for what
//                  was asked.
//   io             A local read, write, rename or directory call failed (disk full, permission,
//                  a device error). Not for missing files (not_found) nor for peers.
//   busy           Someone else holds it right now (a lock, a note another worker owns, a git
//                  index lock). Retrying later may work; nothing is wrong with the request.
//   superseded     The work no longer applies: its item changed state or was replaced meanwhile.
//                  Drop the work, do not retry it.
//   cancelled      Stopped on purpose (shutdown, preemption, the person's cancel). Not a fault;
//                  report nothing to the person.
//   unavailable    What should serve is not ready or not here: an engine not installed, a model
//                  still downloading, a service not started, a keyring that does not answer.
//                  Retrying after the person or the system acts may work.
//   refused        The peer could not be reached: the connection was refused or the request was
//                  never sent. Nothing happened on the other side.
//   dropped        The connection broke during the exchange; the other side may have acted.
//   timed_out      No answer within the time allowed; the other side may still be working.
//   rate_limited   The peer asks us to slow down (HTTP 429, a quota). Retry after its delay.
//   server_error   The peer took the request and failed inside it (HTTP 5xx, its runner died,
//                  an engine's own error). The request may be fine; the peer is not.
//   other          Nothing a caller tells apart: the failure is only reported. The default, and
//                  the right choice where no caller decides; give it a kind once one does.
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
  not_regular,    // the path names a folder, FIFO, device or socket where a file is wanted
};

// The kind's name in lower case with underscores ("not_found"), for logs and tests.
std::string_view error_kind_name(ErrorKind kind);

class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::string message) { messages_.push_back(std::move(message)); }
  Error(ErrorKind kind, std::string message) : kind_(kind) { messages_.push_back(std::move(message)); }

  // Puts `message` in front of the chain and returns *this for chaining. The kind stays. Out of
  // line: inlined at its hundreds of callers, the vector's insert gives GCC 12 false
  // -Warray-bounds findings wherever the caller's message is a literal.
  Error& context(std::string message) &;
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

  // This error as one message, "context: " and the whole chain (the chain alone when `context` is
  // empty), of the same kind. For a layer whose callers show outermost() to people: context()
  // would leave only `context` there, and a new Error from to_string() would lose the kind.
  Error flattened(std::string_view context = {}) const;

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

// A value or an Error: std::expected itself, in a class of its own only so that a dropped result
// is reported (an alias cannot carry [[nodiscard]]). It converts from and to std::expected<T,
// Error> and behaves as it does in every other respect.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}

  // Preferred to std::expected's comparison with a value, which would take a Result for one.
  friend bool operator==(const Result& a, const Result& b) {
    return static_cast<const Base&>(a) == static_cast<const Base&>(b);
  }
};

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
