/*
 * Compares two JSON values by a key taken from each, with a fallback key for a value that is no
 * object or lacks a usable member.
 */
#include "mcp/list_order.h"

#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavrin::mcp {
namespace {

double distance_key(const nlohmann::json& row) {
  if (row.is_object()) {
    auto it = row.find("distance_m");
    if (it != row.end() && it->is_number()) return it->get<double>();
  }
  // Rows without a distance tie with each other at the largest double, so a stable sort keeps
  // their order.
  return std::numeric_limits<double>::max();
}

std::string_view name_key(const nlohmann::json& entry) {
  if (entry.is_object()) {
    auto it = entry.find("name");
    // The view points into `entry`, so it must not outlive it.
    if (it != entry.end() && it->is_string()) return it->get_ref<const std::string&>();
  }
  return {};
}

}  // namespace

bool compare_by_distance_m(const nlohmann::json& a, const nlohmann::json& b) {
  return distance_key(a) < distance_key(b);
}

bool compare_by_name(const nlohmann::json& a, const nlohmann::json& b) {
  // string_view compares through char_traits<char>, which orders as unsigned bytes.
  return name_key(a) < name_key(b);
}

}  // namespace tavrin::mcp
