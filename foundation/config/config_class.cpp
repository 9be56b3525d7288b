/*
 * Keeps two lookup maps over the row class descriptions, one by C++ type and one by full name.
 * Register fills both together, and a class is found in neither until its description has been
 * made.
 */
#include "foundation/config/config_class.h"

#include <string>
#include <unordered_map>

namespace Core {

namespace {

struct Registry {
  std::unordered_map<std::type_index, const ConfigClassInfo*> byType;
  std::unordered_map<std::string, const ConfigClassInfo*> byName;
};

// Created on first use, so a description made during static initialisation finds it ready.
Registry& R() {
  static Registry r;
  return r;
}

}  // namespace

void ConfigClassInfo::Register(const ConfigClassInfo* info) {
  R().byType[info->Type()] = info;
  R().byName[info->FullName()] = info;
}

const ConfigClassInfo* ConfigClassInfo::Find(std::type_index type) {
  auto it = R().byType.find(type);
  return it == R().byType.end() ? nullptr : it->second;
}

const ConfigClassInfo* ConfigClassInfo::FindByName(std::string_view fullName) {
  auto it = R().byName.find(std::string(fullName));
  return it == R().byName.end() ? nullptr : it->second;
}

}  // namespace Core
