/*
 * Sizes the connection tables and holds one connection's place in two of them, from admission
 * until destruction.
 */
#include "utils/doors/door_admission.h"

#include <algorithm>

#include <fmt/format.h>

namespace tavrin::utils {

std::size_t door_table_cap(std::size_t connection_cap) {
  return std::max<std::size_t>(connection_cap / 4, 16);
}

std::shared_ptr<platform::ConnectionTable> program_door_table() {
  static const auto table =
      std::make_shared<platform::ConnectionTable>(door_table_cap(platform::default_connection_cap()));
  return table;
}

std::size_t session_connection_cap(std::size_t shared) {
  return std::clamp<std::size_t>(shared / 4, 1, 64);
}

DoorAdmission::~DoorAdmission() {
  if (own_id_) own_->remove(*own_id_);
  if (all_id_) all_->remove(*all_id_);
}

// If the shared table refuses, the session's place stays taken until the destructor returns it.
bool DoorAdmission::admit(const std::function<void()>& close) {
  own_id_ = own_->admit(close);
  if (own_id_) all_id_ = all_->admit(close);
  return own_id_ && all_id_;
}

// Call only after admit returned true: both ids are dereferenced unchecked.
void DoorAdmission::busy() {
  own_->set_waiting(*own_id_, std::nullopt);
  all_->set_waiting(*all_id_, std::nullopt);
}

}  // namespace tavrin::utils
