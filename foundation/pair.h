// A key/value pair with value equality. A part may be "absent" when its type is a handle type
// (pointer, shared_ptr, optional): two absent parts are equal, an absent one equals no present
// one. Hash = 13 x hash(Key) + hash(Value), an absent part counting 0; the text form is
// Key + "=" + Value, an absent part giving the empty text.
// Thread-safety: a plain value.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "foundation/empty_value.h"
#include "foundation/logger.h"

namespace Core {

template <typename K, typename V>
class Pair {
 public:
  Pair() = default;
  Pair(K key, V value) : Key(std::move(key)), Value(std::move(value)) {}

  friend bool operator==(const Pair& a, const Pair& b) {
    return PartEqual(a.Key, b.Key) && PartEqual(a.Value, b.Value);
  }

  std::size_t Hash() const { return 13 * PartHash(Key) + PartHash(Value); }

  std::string ToString() const { return PartText(Key) + "=" + PartText(Value); }

  K Key{};
  V Value{};

 private:
  template <typename X>
  static bool PartEqual(const X& a, const X& b) {
    const bool ea = IsEmptyValue(a), eb = IsEmptyValue(b);
    if (ea || eb) return ea == eb;
    if constexpr (IsOptional<X>::value) {
      return *a == *b;
    } else {
      return a == b;
    }
  }
  template <typename X>
  static std::size_t PartHash(const X& x) {
    if (IsEmptyValue(x)) return 0;
    if constexpr (IsOptional<X>::value) {
      return std::hash<typename X::value_type>()(*x);
    } else {
      return std::hash<X>()(x);
    }
  }
  template <typename X>
  static std::string PartText(const X& x) {
    if (IsEmptyValue(x)) return std::string();
    if constexpr (IsOptional<X>::value) {
      return logger_detail::ToLogText(*x);
    } else {
      return logger_detail::ToLogText(x);
    }
  }
};

}  // namespace Core

template <typename K, typename V>
struct std::hash<Core::Pair<K, V>> {
  std::size_t operator()(const Core::Pair<K, V>& p) const { return p.Hash(); }
};
