// The process-wide event bus: listeners (CallBackArgs) by event key.
//
// DispatchEvent calls the key's listeners newest first, over the entries present when it
// started; each runs guarded (an exception is logged with Logger::LogException and the walk goes
// on). A listener without a (live) target object is not called. A listener removed during a
// dispatch before its turn is not called; RemoveAllEvent during a dispatch lets the running
// dispatch finish on the list it holds.
//
// Failure: adding a listener that is already listed logs
// "AddEvent: target event CallBack already exists ! type: <key>" and adds nothing.
// Thread-safety: none; main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "foundation/callback.h"

namespace Core {

// An event key: a number or a text, compared by value. Integers and enums become numbers.
class EventKey {
 public:
  template <typename N>
    requires(std::is_integral_v<N> || std::is_enum_v<N>)
  EventKey(N n) : value_(static_cast<std::int64_t>(n)) {}  // NOLINT: keys are written inline
  EventKey(std::string s) : value_(std::move(s)) {}          // NOLINT
  EventKey(const char* s) : value_(std::string(s ? s : "")) {}  // NOLINT

  // The number in decimal, or the text.
  std::string ToString() const;

  friend bool operator==(const EventKey&, const EventKey&) = default;
  std::size_t Hash() const { return std::hash<std::variant<std::int64_t, std::string>>()(value_); }

 private:
  std::variant<std::int64_t, std::string> value_;
};

struct EventKeyHash {
  std::size_t operator()(const EventKey& k) const { return k.Hash(); }
};

class GlobalEvent {
 public:
  GlobalEvent() = delete;

  static void AddEvent(const EventKey& type, const CallBackArgs& callBack);
  static void RemoveEvent(const EventKey& type, const CallBackArgs& callBack);
  static void RemoveAllEvent(const EventKey& type);
  static void DispatchEvent(const EventKey& type, const ObjectArray& args = {});
  static bool Contains(const EventKey& type, const CallBackArgs& callBack);
  static void Dispose();

 private:
  using List = std::vector<CallBackArgs>;  // an emptied slot is an empty CallBackArgs
  static std::unordered_map<EventKey, std::shared_ptr<List>, EventKeyHash>& Events();
  static int dispatching;  // dispatches in progress, nested ones included
};

}  // namespace Core
