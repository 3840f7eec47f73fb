// Reading a route's query record from the query string, before its handler runs.
//
// The query is form-decoded (pairs split at '&', empty pairs ignored, key and value split at
// the first '=', '+' as a blank, %XX escapes, bytes that are not UTF-8 replaced). Keys match
// the record's field keys exactly; unknown keys are skipped. Text fields take the value as it
// is, booleans only "true" or "false", unsigned integers decimal digits with an optional
// leading '+'. Errors: "duplicate field `k`", "missing field `k`",
// "provided string was not `true` or `false`", "cannot parse integer from empty string",
// "invalid digit found in string", "number too large to fit in target type", and for a value
// that holds a NUL "k: must not contain a NUL character".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "utils/nul_text.h"

namespace tavrin::daemon::server {

// The decoded pairs of a query string, in order.
std::vector<std::pair<std::string, std::string>> decode_query_pairs(std::string_view query);

// The plain-text 400 answer's text for a query that does not read.
inline std::string query_refusal_text(const Error& e) {
  return "Failed to deserialize query string: " + e.to_string();
}

namespace query_detail {

Result<bool> parse_bool(std::string_view value);
Result<std::uint64_t> parse_unsigned(std::string_view value, std::uint64_t max);

template <class T>
Result<void> convert(std::string_view value, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    out.assign(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    auto b = parse_bool(value);
    if (!b) return fail(std::move(b.error()));
    out = *b;
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    auto n = parse_unsigned(value, static_cast<std::uint64_t>(~T{0}));
    if (!n) return fail(std::move(n.error()));
    out = static_cast<T>(*n);
  } else {
    static_assert(sizeof(T) == 0, "query fields are texts, booleans or unsigned integers");
  }
  return {};
}

template <class T>
struct QueryField {
  using type = T;
};
template <class T>
struct QueryField<std::optional<T>> {
  using type = T;
};

struct Assign {
  std::string_view key, value;
  std::vector<char>& seen;
  std::size_t index = 0;
  std::optional<Error> error;
  void record(std::string_view) {}
  template <class F>
  void operator()(const F& f) {
    std::size_t i = index++;
    if (error || f.key != key) return;
    if (seen[i]) {
      error = Error("duplicate field `" + std::string(key) + "`");
      return;
    }
    seen[i] = 1;
    if (utils::holds_nul(value)) {
      error = Error(ErrorKind::invalid_input, std::string(key) + ": " + std::string(utils::kNulRefusal));
      return;
    }
    typename QueryField<typename F::value_type>::type v{};
    if (auto r = convert(value, v); !r) {
      error = std::move(r.error());
      return;
    }
    *f.value = std::move(v);
  }
};

struct Finish {
  const std::vector<char>& seen;
  std::size_t index = 0;
  std::optional<Error> error;
  void record(std::string_view) {}
  template <class F>
  void operator()(const F& f) {
    if (seen[index++] || error) return;
    if constexpr (F::may_be_absent()) {
      *f.value = f.absent_value();
    } else {
      error = Error("missing field `" + std::string(f.key) + "`");
    }
  }
};

}  // namespace query_detail

template <codec::DescribedRecord T>
Result<T> read_query(std::string_view query) {
  T out{};
  std::vector<char> seen(codec::probe_record<T>().fields, 0);
  for (const auto& [key, value] : decode_query_pairs(query)) {
    query_detail::Assign a{key, value, seen, 0, std::nullopt};
    describe(a, out);
    if (a.error) return fail(std::move(*a.error));
  }
  query_detail::Finish f{seen, 0, std::nullopt};
  describe(f, out);
  if (f.error) return fail(std::move(*f.error));
  return out;
}

}  // namespace tavrin::daemon::server
