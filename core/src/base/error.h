// Error values with a chain of context messages, and Result<T> built on std::expected.
//
// An Error holds its messages outermost first: adding context ("Failed to load config") puts
// a new message in front. Printed, the chain reads "outer: inner: root cause".
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) { messages_.push_back(std::move(message)); }

  // Puts `message` in front of the chain and returns *this for chaining.
  Error& context(std::string message) & {
    messages_.insert(messages_.begin(), std::move(message));
    return *this;
  }
  Error&& context(std::string message) && { return std::move(context(std::move(message))); }

  // The outermost message (empty when the chain is empty).
  const std::string& outermost() const;
  // The innermost message, the root cause (empty when the chain is empty).
  const std::string& root_cause() const;
  const std::vector<std::string>& messages() const { return messages_; }

  // All messages joined by ": ", outermost first.
  std::string to_string() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::vector<std::string> messages_;
};

template <class T = void>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail("No vault configured");`.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// Adds a context message to a failed result; a success passes through unchanged.
template <class T>
Result<T> with_context(Result<T> result, std::string message) {
  if (!result) result.error().context(std::move(message));
  return result;
}

}  // namespace tavrin
