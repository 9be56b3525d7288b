// Config: the base of every configuration row class. A row class derives from it, has a default
// constructor, and describes its columns (besides the inherited id) to the registry with
//   static void Describe(Core::ConfigClass<HeroConfig>& c) {
//     c.Name("Game.HeroConfig").Field("name", &HeroConfig::name).Field("hp", &HeroConfig::hp);
//   }
// (see config_class.h). The manager hands rows out as shared_ptr<const T>: the game reads them.
// Thread-safety: plain objects; the tables that hold them belong to the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

namespace Core {

class Config {
 public:
  virtual ~Config() = default;
  std::int64_t Id() const { return id; }

  // A new row object of T with that id (for AddConfig and ModifyAddConfig).
  template <class T>
  static std::shared_ptr<T> New(std::int64_t rowId) {
    static_assert(std::is_base_of_v<Config, T>, "rows derive from Config");
    auto row = std::make_shared<T>();
    static_cast<Config&>(*row).id = rowId;
    return row;
  }

 protected:
  std::int64_t id = 0;

 private:
  friend struct ConfigIdAccess;
};

// The registry's way to the id column.
struct ConfigIdAccess {
  static std::int64_t& Of(Config& c) { return c.id; }
  static std::int64_t Of(const Config& c) { return c.id; }
};

}  // namespace Core
