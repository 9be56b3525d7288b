// "Empty" values of handle types: the null of a pointer or shared_ptr, the nullopt of an
// optional. Containers that clear slots in place (the pool, the ring) use T{} as the empty entry.
#pragma once

#include <optional>
#include <type_traits>

namespace Core {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// True for the empty value of a handle type; false for every value of other types.
template <typename T>
bool IsEmptyValue(const T& v) {
  if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (requires { v == nullptr; }) {
    return v == nullptr;
  } else {
    return false;
  }
}

}  // namespace Core
