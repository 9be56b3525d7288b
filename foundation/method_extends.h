// Small list and scene helpers.
// Thread-safety: the list helpers touch only their arguments; SetLayerRecursively is main-thread
// only (scene objects).
#pragma once

#include <list>
#include <unordered_set>
#include <vector>

#include "foundation/empty_value.h"

namespace platform {
class SceneObject;
}

namespace Core {

class MethodExtends {
 public:
  MethodExtends() = delete;

  // The set's elements in its enumeration order.
  template <typename T, typename H, typename E>
  static std::vector<T> ToArray(const std::unordered_set<T, H, E>& set) {
    return std::vector<T>(set.begin(), set.end());
  }
  // The list's elements from first to last.
  template <typename T>
  static std::vector<T> ToArray(const std::list<T>& list) {
    return std::vector<T>(list.begin(), list.end());
  }
  // Drops the run of empty entries at the end of the list; entries before the last present one
  // stay.
  template <typename T>
  static void TrimSize(std::vector<T>& list) {
    std::size_t keep = list.size();
    while (keep > 0 && IsEmptyValue(list[keep - 1])) --keep;
    list.resize(keep);
  }
  // Sets the render layer of obj, then of each child from the last to the first, each child with
  // its whole subtree before the next. A null obj does nothing.
  static void SetLayerRecursively(platform::SceneObject* obj, int layer);
};

}  // namespace Core
