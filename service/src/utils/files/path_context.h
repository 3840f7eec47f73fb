// The context lines a failed file write gains, naming the path: "write {path}" for a file
// written, "Failed to create {path}" for a folder made. The cause stays below in the chain.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace tavrin::utils {

template <class T>
Result<T> with_write_context(Result<T> outcome, const std::filesystem::path& path) {
  return with_context(std::move(outcome), "write " + path.string());
}

template <class T>
Result<T> with_create_context(Result<T> outcome, const std::filesystem::path& path) {
  return with_context(std::move(outcome), "Failed to create " + path.string());
}

}  // namespace tavrin::utils
