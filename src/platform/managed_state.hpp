#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace velmorant {

// The shell's registry of managed state: one value per type, handed to the commands that ask for it.
class ManagedState {
 public:
  // Registers a value of T unless one is there already; answers whether it was registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> find() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace velmorant
