/*
 * Keeps one process-wide function pointer in an atomic, so installing and publishing need no lock.
 */
#include "utils/global_event.h"

#include <nlohmann/json.hpp>

#include <atomic>

namespace tavrin::utils {
namespace {
std::atomic<GlobalEventPublisher> installed{nullptr};
}

void set_global_event_publisher(GlobalEventPublisher publisher) {
  GlobalEventPublisher none = nullptr;
  installed.compare_exchange_strong(none, publisher);
}

void publish_global_event(std::string_view name, nlohmann::json payload) {
  // Loaded once, so the pointer tested is the one called.
  if (GlobalEventPublisher publisher = installed.load()) publisher(name, std::move(payload));
}

}  // namespace tavrin::utils
