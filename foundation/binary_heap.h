// A binary heap over a growable array (children of i at 2i+1 and 2i+2). The element type is its
// own comparer: Compare(x, y) > 0 ranks x before y, and the root ranks first. For pointer-like
// elements the heap calls x->Compare(x, y), else x.Compare(x, y); a custom Comparer may be given.
// An element with an int member HeapIndex (reached through the pointer for pointer-like elements)
// has it kept at its index in Arr while it is in the heap, and -1 once it leaves, so an element
// whose rank rose in place can be moved to its rank with HeapUp(e->HeapIndex). Arr is public;
// writing to it directly leaves those indices to the writer.
//
// Failure: PeekRoot / PopRoot on an empty heap raise InvalidOperation("Empty heap.").
// Thread-safety: none.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "foundation/errors.h"

namespace Core {

template <typename T>
struct ElementCompare {
  int operator()(const T& x, const T& y) const {
    if constexpr (requires { x->Compare(x, y); }) {
      return x->Compare(x, y);
    } else {
      return x.Compare(x, y);
    }
  }
};

template <typename T, typename Comparer = ElementCompare<T>>
class BinaryHeap {
 public:
  explicit BinaryHeap(int capacity, Comparer compare = Comparer()) : compare_(std::move(compare)) {
    Arr.reserve(capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
  }

  int Count() const { return static_cast<int>(Arr.size()); }

  void Insert(T e) {
    Arr.push_back(std::move(e));
    HeapUp(Count() - 1);
  }

  const T& PeekRoot() const {
    if (Arr.empty()) throw InvalidOperation("Empty heap.");
    return Arr[0];
  }

  T PopRoot() {
    if (Arr.empty()) throw InvalidOperation("Empty heap.");
    T root = std::move(Arr[0]);
    Left(root);
    if (Arr.size() > 1) Arr[0] = std::move(Arr.back());
    Arr.pop_back();
    if (!Arr.empty()) HeapDown(0);
    return root;
  }

  void Clear() {
    if constexpr (kTracked) {
      for (T& e : Arr) Left(e);
    }
    Arr.clear();
  }

  void Heapify() {
    for (int i = Parent(Count() - 1); i >= 0; --i) HeapDown(i);
  }

  // Both sifts move the element through a hole rather than swapping at each level: the same
  // arrangement, with half the moves.
  void HeapUp(int i) {
    if (i < 0 || i >= Count()) return;
    T e = std::move(Arr[i]);
    for (int p = Parent(i); p >= 0 && compare_(Arr[p], e) <= 0; p = Parent(i)) {
      Arr[i] = std::move(Arr[p]);
      Placed(i);
      i = p;
    }
    Arr[i] = std::move(e);
    Placed(i);
  }

  void HeapDown(int i) {
    if (i < 0 || i >= Count()) return;
    T e = std::move(Arr[i]);
    const int count = Count();
    while (LeftChild(i) < count) {
      const int left = LeftChild(i);
      const int right = RightChild(i);
      const int chosen = (right < count && compare_(Arr[left], Arr[right]) <= 0) ? right : left;
      if (compare_(Arr[chosen], e) < 0) break;
      Arr[i] = std::move(Arr[chosen]);
      Placed(i);
      i = chosen;
    }
    Arr[i] = std::move(e);
    Placed(i);
  }

  static int Parent(int i) { return i <= 0 ? -1 : (i - 1) / 2; }
  static int LeftChild(int i) { return 2 * i + 1; }
  static int RightChild(int i) { return 2 * i + 2; }
  int SafeIndex(int i) const { return i >= Count() ? -1 : i; }
  void SwapCells(int i, int j) {
    std::swap(Arr[i], Arr[j]);
    Placed(i);
    Placed(j);
  }

  std::vector<T> Arr;

 private:
  static constexpr bool kTracked = requires(T & e) { e->HeapIndex = 0; } || requires(T & e) { e.HeapIndex = 0; };

  static void SetIndex(T& e, int i) {
    if constexpr (requires { e->HeapIndex = i; }) {
      e->HeapIndex = i;
    } else if constexpr (requires { e.HeapIndex = i; }) {
      e.HeapIndex = i;
    }
  }
  void Placed(int i) { SetIndex(Arr[i], i); }
  static void Left(T& e) { SetIndex(e, -1); }

  Comparer compare_;
};

}  // namespace Core
