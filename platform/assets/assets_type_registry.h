// A table of factories by type name: the data-object and component types that game code registers
// and that loaders look up while they read a document.
//
// Thread-safety: every operation may be called from any thread; mu_ guards the table. Find hands
// out a copy, so the caller runs the factory without the lock (a factory may register types).
// Ownership: holds the factories it is given. Failure: Find answers an empty factory for a name
// nobody registered.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace platform {

template <typename Factory>
class TypeRegistry {
 public:
  // Replaces a factory registered under the same name.
  void Register(std::string typeName, Factory factory) {
    std::lock_guard<std::mutex> lock(mu_);
    factories_[std::move(typeName)] = std::move(factory);
  }
  bool IsRegistered(std::string_view typeName) const {
    std::lock_guard<std::mutex> lock(mu_);
    return factories_.count(std::string(typeName)) != 0;
  }
  void Unregister(std::string_view typeName) {
    std::lock_guard<std::mutex> lock(mu_);
    factories_.erase(std::string(typeName));
  }
  Factory Find(const std::string& typeName) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = factories_.find(typeName);
    return it != factories_.end() ? it->second : Factory();
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, Factory> factories_;  // guarded by mu_
};

}  // namespace platform
