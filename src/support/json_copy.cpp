/*
 * Deep-copies a JSON tree iteratively with a stack of source and destination pairs: each container
 * gets placeholder slots, and their children are pushed for later copying.
 */
#include "support/json_copy.hpp"

#include <utility>
#include <vector>

namespace velmorant {

JsonValue copy_json_value(const JsonValue& source) {
  JsonValue root;
  std::vector<std::pair<const JsonValue*, JsonValue*>> pending{{&source, &root}};
  while (!pending.empty()) {
    // The pair is copied out before pop_back, since the pushes below may reallocate the stack.
    auto [from, to] = pending.back();
    pending.pop_back();
    if (from->is_array()) {
      *to = JsonValue::array();
      auto& items = to->get_ref<JsonValue::array_t&>();
      const auto& source_items = from->get_ref<const JsonValue::array_t&>();
      // Sized once, so the slots handed out below keep their addresses.
      items.resize(source_items.size());
      for (std::size_t i = 0; i < source_items.size(); ++i) pending.emplace_back(&source_items[i], &items[i]);
    } else if (from->is_object()) {
      *to = JsonValue::object();
      auto& members = to->get_ref<JsonValue::object_t&>();
      for (const auto& [key, member] : from->get_ref<const JsonValue::object_t&>()) {
        pending.emplace_back(&member, &members[key]);
      }
    } else {
      *to = *from;
    }
  }
  return root;
}

}  // namespace velmorant
