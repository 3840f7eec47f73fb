#include "utils/doors/door_admission.h"

#include <algorithm>

#include <fmt/format.h>

namespace tavrin::utils {

std::shared_ptr<platform::ConnectionTable> program_door_table() {
  static const auto table = std::make_shared<platform::ConnectionTable>(
      std::max<std::size_t>(platform::default_connection_cap() / 4, 16));
  return table;
}

std::shared_ptr<platform::ConnectionTable> SessionTables::of(const std::string& session) {
  std::erase_if(tables_, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<platform::ConnectionTable>& slot = tables_[session];
  auto table = slot.lock();
  if (!table) {
    table = std::make_shared<platform::ConnectionTable>(per_session_);
    slot = table;
  }
  return table;
}

DoorAdmission::~DoorAdmission() {
  if (own_id_) own_->remove(*own_id_);
  if (all_id_) all_->remove(*all_id_);
}

bool DoorAdmission::admit(const std::function<void()>& close) {
  own_id_ = own_->admit(close);
  if (own_id_) all_id_ = all_->admit(close);
  return own_id_ && all_id_;
}

void DoorAdmission::busy() {
  own_->set_waiting(*own_id_, std::nullopt);
  all_->set_waiting(*all_id_, std::nullopt);
}

}  // namespace tavrin::utils
