// ConfigValue: one decoded cell of a configuration table. It holds nothing (std::monostate: an
// empty cell, an unknown type, an absent or empty array), one scalar of the column vocabulary, a
// text, or a 1-D or jagged array of a scalar or text. An empty array and an absent one are the
// same value throughout: decoders give nothing for both, encoders write both as count 0.
//
// ColumnTraits<M> names the vocabulary type of a row-class member type at compile time
// ("Single[][]" for std::vector<std::vector<float>>); a member type outside the vocabulary has no
// traits and does not compile.
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace Core {

template <typename... S>
struct ConfigScalarList {
  using Value = std::variant<std::monostate, S..., std::vector<S>..., std::vector<std::vector<S>>...>;
};

using ConfigValue = ConfigScalarList<bool, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t,
                                     std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, float,
                                     double, char16_t, std::string>::Value;

inline bool IsNothing(const ConfigValue& v) { return std::holds_alternative<std::monostate>(v); }

template <typename S>
struct ScalarName;
#define CORE_CONFIG_SCALAR(T, N) \
  template <>                    \
  struct ScalarName<T> {         \
    static constexpr std::string_view value = N; \
  };
CORE_CONFIG_SCALAR(bool, "Boolean")
CORE_CONFIG_SCALAR(std::int8_t, "SByte")
CORE_CONFIG_SCALAR(std::uint8_t, "Byte")
CORE_CONFIG_SCALAR(std::int16_t, "Int16")
CORE_CONFIG_SCALAR(std::uint16_t, "UInt16")
CORE_CONFIG_SCALAR(std::int32_t, "Int32")
CORE_CONFIG_SCALAR(std::uint32_t, "UInt32")
CORE_CONFIG_SCALAR(std::int64_t, "Int64")
CORE_CONFIG_SCALAR(std::uint64_t, "UInt64")
CORE_CONFIG_SCALAR(float, "Single")
CORE_CONFIG_SCALAR(double, "Double")
CORE_CONFIG_SCALAR(char16_t, "Char")
CORE_CONFIG_SCALAR(std::string, "String")
#undef CORE_CONFIG_SCALAR

// The vocabulary name, the element ("base") scalar and the number of array levels of a member.
template <typename M>
struct ColumnTraits {
  using Base = M;
  static constexpr int rank = 0;
  static std::string Name() { return std::string(ScalarName<M>::value); }
};
template <typename S>
struct ColumnTraits<std::vector<S>> {
  using Base = S;
  static constexpr int rank = 1;
  static std::string Name() { return std::string(ScalarName<S>::value) + "[]"; }
};
template <typename S>
struct ColumnTraits<std::vector<std::vector<S>>> {
  using Base = S;
  static constexpr int rank = 2;
  static std::string Name() { return std::string(ScalarName<S>::value) + "[][]"; }
};

}  // namespace Core
