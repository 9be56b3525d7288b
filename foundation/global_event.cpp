/*
 * Keeps a list of listeners per key and calls them by walking the list backwards by index.
 * Handlers may add, remove or dispatch while a walk runs, so the dispatching counter makes
 * RemoveEvent empty a slot instead of erasing it, and the walk erases empty slots as it reaches
 * them.
 */
#include "foundation/global_event.h"

#include "foundation/errors.h"
#include "foundation/logger.h"

namespace Core {

int GlobalEvent::dispatching = 0;

std::string EventKey::ToString() const {
  if (const auto* n = std::get_if<std::int64_t>(&value_)) return std::to_string(*n);
  return std::get<std::string>(value_);
}

std::unordered_map<EventKey, std::shared_ptr<GlobalEvent::List>, EventKeyHash>& GlobalEvent::Events() {
  // The map is never deleted, so it can still be used while other statics are being destroyed.
  static auto* events = [] {
    auto* made = new std::unordered_map<EventKey, std::shared_ptr<List>, EventKeyHash>();
    made->reserve(8);
    return made;
  }();
  return *events;
}

void GlobalEvent::AddEvent(const EventKey& type, const CallBackArgs& callBack) {
  if (callBack.IsEmpty()) return;
  auto& slot = Events()[type];
  if (!slot) {
    slot = std::make_shared<List>();
    slot->reserve(2);
  }
  for (const CallBackArgs& existing : *slot) {
    if (existing == callBack) {
      Logger::LogError("AddEvent: target event CallBack already exists ! type: " + type.ToString());
      return;
    }
  }
  slot->push_back(callBack);
}

void GlobalEvent::RemoveEvent(const EventKey& type, const CallBackArgs& callBack) {
  auto it = Events().find(type);
  if (it == Events().end() || callBack.IsEmpty()) return;
  List& list = *it->second;
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list[i] == callBack) {
      // The counter covers all keys, so a removal from an idle list also only empties the slot;
      // that key's next dispatch erases it.
      if (dispatching > 0) {
        list[i].Clear();
      } else {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      }
      return;
    }
  }
}

void GlobalEvent::RemoveAllEvent(const EventKey& type) { Events().erase(type); }

void GlobalEvent::DispatchEvent(const EventKey& type, const ObjectArray& args) {
  auto it = Events().find(type);
  if (it == Events().end()) return;
  std::shared_ptr<List> list = it->second;  // stays alive through RemoveAllEvent / Dispose
  ++dispatching;
  // Listeners added by a handler go to the end, behind the walk. With A, B, C listed, if C removes
  // A, B still runs and slot 0 is then skipped and erased.
  for (std::size_t i = list->size(); i-- > 0;) {
    if (i >= list->size()) continue;  // a nested dispatch closed up slots
    // A copy, because a handler that adds a listener may reallocate the list, and one that removes
    // itself clears its slot.
    const CallBackArgs handler = (*list)[i];
    if (!handler.IsEmpty() && handler.HasTarget()) {
      try {
        handler(args);
      } catch (...) {
        // Nothing may escape here: it would skip the decrement below, and later removals would no
        // longer erase.
        try {
          Logger::LogException(CurrentExceptionText());
        } catch (...) {
          // a throwing sink must not stop the dispatch
        }
      }
    }
    if (i < list->size() && (*list)[i].IsEmpty()) list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
  }
  --dispatching;
}

bool GlobalEvent::Contains(const EventKey& type, const CallBackArgs& callBack) {
  auto it = Events().find(type);
  if (it == Events().end()) return false;
  for (const CallBackArgs& existing : *it->second) {
    if (!existing.IsEmpty() && existing == callBack) return true;
  }
  return false;
}

void GlobalEvent::Dispose() { Events().clear(); }

}  // namespace Core
