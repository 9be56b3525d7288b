// The registry of configuration row classes: per class its full name, its columns in
// declaration order (column 0 is the inherited "id") with name, vocabulary type name, base type
// and array rank, a setter and a getter per column, and a factory of empty rows.
//
// A class is described once, lazily, the first time ConfigTypeOf<T>() is asked for it, by its
// static Describe(ConfigClass<T>&); a member type outside the vocabulary does not compile. The
// description is then found by type (std::type_index) and by full name.
//
// Setters take a decoded cell: the member's own type is moved in; a number of another width is
// converted when no value is lost (Int32 stored for an Int64 column, 2.0 for an Int32 one),
// element by element for arrays; anything else is refused (false) and the member keeps its value.
// Ownership: descriptions live until the process ends; ConfigType is a plain pointer to one.
// Thread-safety: describe and look up on the main thread.
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/config/config.h"
#include "foundation/config/config_value.h"

namespace Core {

struct ConfigField {
  std::string name;
  std::string typeName;  // "Int32[][]"
  std::string baseType;  // "Int32"
  int rank = 0;
  std::function<bool(Config&, ConfigValue&&)> set;
  std::function<ConfigValue(const Config&)> get;
};

class ConfigClassInfo;
namespace config_detail {
template <class T>
const ConfigClassInfo* DescribeClass();
}  // namespace config_detail

class ConfigClassInfo {
 public:
  ConfigClassInfo(std::type_index type, std::string fullName) : type_(type), fullName_(std::move(fullName)) {}

  std::type_index Type() const { return type_; }
  const std::string& FullName() const { return fullName_; }
  const std::vector<ConfigField>& Fields() const { return fields_; }
  const ConfigField* FindField(std::string_view name) const {
    for (const auto& f : fields_)
      if (f.name == name) return &f;
    return nullptr;
  }
  std::shared_ptr<Config> Create() const { return create_(); }

  // The described class of a type or of a full name; null when none was described.
  static const ConfigClassInfo* Find(std::type_index type);
  static const ConfigClassInfo* FindByName(std::string_view fullName);

 private:
  template <class T>
  friend class ConfigClass;
  template <class T>
  friend const ConfigClassInfo* config_detail::DescribeClass();
  static void Register(const ConfigClassInfo* info);

  std::type_index type_;
  std::string fullName_;
  std::vector<ConfigField> fields_;
  std::function<std::shared_ptr<Config>()> create_;
};

// A row class as a table key ("Type t").
using ConfigType = const ConfigClassInfo*;

namespace config_detail {

template <typename T>
struct IsVec : std::false_type {};
template <typename T>
struct IsVec<std::vector<T>> : std::true_type {};

template <typename N>
constexpr bool kNumber = std::is_arithmetic_v<N> && !std::is_same_v<N, bool> && !std::is_same_v<N, char16_t>;

// Converts a number to M when it comes back unchanged.
template <typename M, typename S>
bool Lossless(S s, M& out) {
  if constexpr (!kNumber<M> || !kNumber<S>) {
    return false;
  } else if constexpr (std::is_integral_v<S> && std::is_integral_v<M>) {
    if (!std::in_range<M>(s)) return false;
    out = static_cast<M>(s);
    return true;
  } else if constexpr (std::is_floating_point_v<S> && std::is_integral_v<M>) {
    const long double ls = s;
    if (!std::isfinite(ls) || ls < static_cast<long double>(std::numeric_limits<M>::lowest()) ||
        ls >= std::ldexp(1.0L, std::numeric_limits<M>::digits))
      return false;
    const M m = static_cast<M>(s);
    if (static_cast<long double>(m) != ls) return false;
    out = m;
    return true;
  } else if constexpr (std::is_integral_v<S>) {
    const M m = static_cast<M>(s);
    if (static_cast<long double>(m) != static_cast<long double>(s)) return false;
    out = m;
    return true;
  } else {
    const long double ls = s;
    if (std::isfinite(ls) && std::fabs(ls) > static_cast<long double>(std::numeric_limits<M>::max())) return false;
    const M m = static_cast<M>(s);
    if (static_cast<long double>(m) != ls) return false;
    out = m;
    return true;
  }
}

template <typename M, typename V>
bool ConvertInto(const V& v, M& out) {
  if constexpr (IsVec<M>::value && IsVec<V>::value) {
    M result;
    result.reserve(v.size());
    for (const auto& e : v) {
      typename M::value_type m{};
      if (!ConvertInto(static_cast<const typename V::value_type&>(e), m)) return false;
      result.push_back(std::move(m));
    }
    out = std::move(result);
    return true;
  } else if constexpr (!IsVec<M>::value && !IsVec<V>::value && !std::is_same_v<V, std::monostate> &&
                       !std::is_same_v<V, std::string> && !std::is_same_v<M, std::string>) {
    return Lossless(v, out);
  } else {
    return false;
  }
}

template <typename M>
bool Assign(M& member, ConfigValue&& value) {
  if (auto* same = std::get_if<M>(&value)) {
    member = std::move(*same);
    return true;
  }
  if (IsNothing(value)) {
    member = M{};
    return true;
  }
  return std::visit([&member](const auto& v) { return ConvertInto(v, member); }, value);
}

}  // namespace config_detail

template <class T>
class ConfigClass {
 public:
  explicit ConfigClass(ConfigClassInfo& info) : info_(info) {}

  ConfigClass& Name(std::string fullName) {
    info_.fullName_ = std::move(fullName);
    return *this;
  }

  template <typename M, typename C>
  ConfigClass& Field(std::string name, M C::*member) {
    static_assert(std::is_base_of_v<C, T>, "a column of the row class");
    ConfigField f;
    f.name = std::move(name);
    f.typeName = ColumnTraits<M>::Name();
    f.baseType = std::string(ScalarName<typename ColumnTraits<M>::Base>::value);
    f.rank = ColumnTraits<M>::rank;
    f.set = [member](Config& row, ConfigValue&& v) {
      return config_detail::Assign(static_cast<T&>(row).*member, std::move(v));
    };
    f.get = [member](const Config& row) { return ConfigValue(static_cast<const T&>(row).*member); };
    info_.fields_.push_back(std::move(f));
    return *this;
  }

 private:
  ConfigClassInfo& info_;
};

namespace config_detail {

// Makes and registers the description of T (once, from ConfigTypeOf).
template <class T>
[[gnu::noinline]] const ConfigClassInfo* DescribeClass() {
  auto* made = new ConfigClassInfo(std::type_index(typeid(T)), typeid(T).name());
  ConfigField id;
  id.name = "id";
  id.typeName = id.baseType = "Int64";
  id.set = [](Config& row, ConfigValue&& v) { return Assign(ConfigIdAccess::Of(row), std::move(v)); };
  id.get = [](const Config& row) { return ConfigValue(ConfigIdAccess::Of(row)); };
  made->fields_.push_back(std::move(id));
  made->create_ = [] { return std::static_pointer_cast<Config>(std::make_shared<T>()); };
  ConfigClass<T> builder(*made);
  T::Describe(builder);
  ConfigClassInfo::Register(made);
  return made;
}

}  // namespace config_detail

// The description of row class T, made on first use; afterwards a load and a test, inline in
// every lookup.
template <class T>
inline const ConfigClassInfo* ConfigTypeOf() {
  static_assert(std::is_base_of_v<Config, T>, "row classes derive from Config");
  static const ConfigClassInfo* const info = config_detail::DescribeClass<T>();
  return info;
}

// Describes a column under its member's own name: CONFIG_FIELD(c, HeroConfig, hp).
#define CONFIG_FIELD(builder, Class, member) (builder).Field(#member, &Class::member)

}  // namespace Core
