// The UI toolkit's packages and its item-extension registry.
//
// A package is a JSON description stored as a text asset: from the built-in resources at
// path + "_fui" ("UIViews/Laucher_tips" -> "UIViews/Laucher_tips_fui"), or the first text
// asset of a bundle whose name ends with "_fui". Its form:
//   {"id": "grf5fhbp", "name": "Laucher_tips",
//    "items": [{"id": "dq731", "name": "Main", "width": 1280, "height": 720,
//               "children": [child...],
//               "controllers": [{"name": "c1", "pages": 2, "selected": 0}],
//               "transitions": [{"name": "t2", "duration": 0.5}]}]}
//   child: {"name", "type" ("component", "button", "text", "progress", "loader", "group",
//           "image", "graph"), "x", "y", "width", "height", "visible", "alpha", "group" (the
//           name of a sibling group), "text", "font", "bold", "title", "url", "value", "max",
//           "min", "src" (the id of another item of the package, built as that item),
//           "children", "controllers", "transitions"}
// Every member but an item's "id" and "name" may be left out. A button gets a child text field
// "title" when its description has none. Nesting is bounded (32 levels); "src" cycles fail. So is
// breadth: one CreateObject makes at most kMaxObjects objects (items naming each other several
// times would otherwise multiply), and past that it answers null with one line
// "UIPackage: <package>/<item>: more than 10000 objects in one build". A description nested
// deeper than the JSON limit (platform/base/json_nesting.h) is refused when it is added.
//
// An item is built as the subclass registered for its URL ("ui://" + package id + item id)
// with UIObjectFactory::SetPackageItemExtension, else as the type its description names
// ("component" by default for items).
//
// Ownership: the toolkit's registry holds added packages (shared_ptr) until RemovePackage; a
// package holds the bundle it was added from (null for built-in ones) but never unloads it:
// whoever loaded the bundle unloads it. `count` is a use count for callers that share a
// package; the toolkit itself never reads it.
//
// Failure: a missing asset or a bad description adds nothing, answers null and logs one engine
// error line starting "UIPackage: "; creating an unknown item answers null with such a line.
// Nothing here throws for bad package content.
//
// Thread-safety: main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/ui_object.h"

namespace platform {

class AssetBundle;

class UIPackage : public std::enable_shared_from_this<UIPackage> {
 public:
  static constexpr std::size_t kMaxObjects = 10000;

  // From the built-in resources. Adding a package whose id is already added answers that one.
  static std::shared_ptr<UIPackage> AddPackage(const std::string& assetPath);
  // From a bundle (the package keeps the bundle as its owner for the caller's later unload).
  static std::shared_ptr<UIPackage> AddPackage(std::shared_ptr<AssetBundle> bundle);
  // From a description text (tests and tools); `bundle` may be null.
  static std::shared_ptr<UIPackage> AddPackageFromDescription(const std::string& description,
                                                              const std::string& assetPath,
                                                              std::shared_ptr<AssetBundle> bundle);
  static std::shared_ptr<UIPackage> GetByName(const std::string& name);
  static std::shared_ptr<UIPackage> GetById(const std::string& id);
  // By id or name; unknown ones are ignored. Objects already built stay.
  static void RemovePackage(const std::string& idOrName);
  static void RemoveAllPackages();
  static std::vector<std::shared_ptr<UIPackage>> GetPackages();
  // The item `resName` of the added package `pkgName`, built; null when either is unknown.
  static std::shared_ptr<GObject> CreateObject(const std::string& pkgName, const std::string& resName);
  static std::shared_ptr<GObject> CreateObjectFromURL(const std::string& url);

  const std::string& id() const { return id_; }
  const std::string& name() const { return name_; }
  const std::string& assetPath() const { return assetPath_; }
  const std::shared_ptr<AssetBundle>& assetBundle() const { return bundle_; }
  // Still in the toolkit's registry.
  bool added() const { return added_; }
  std::shared_ptr<GObject> CreateObject(const std::string& resName);
  // "ui://" + id + the item's id, or empty when the package has no item of that name.
  std::string GetItemURL(const std::string& resName) const;

  // Use count kept by callers that share the package.
  int count = 0;

 private:
  struct Item {
    std::string id;
    std::string name;
    nlohmann::json desc;
  };
  UIPackage() = default;
  static std::shared_ptr<UIPackage> Parse(const std::string& description, std::string& error);
  const Item* FindItemByName(const std::string& name) const;
  const Item* FindItemById(const std::string& id) const;
  std::shared_ptr<GObject> BuildItem(const Item& item, int depth);
  std::shared_ptr<GObject> BuildChild(const nlohmann::json& desc, int depth);
  void Fill(GObject& obj, const nlohmann::json& desc, int depth);

  std::string id_;
  std::string name_;
  std::string assetPath_;
  std::shared_ptr<AssetBundle> bundle_;
  std::vector<Item> items_;
  bool added_ = false;
  std::size_t made_ = 0;  // objects made by the build in progress
  int builds_ = 0;        // CreateObject calls in progress (an extension may build during one)
};

class UIObjectFactory {
 public:
  using Creator = std::function<std::shared_ptr<GComponent>()>;
  UIObjectFactory() = delete;

  // Items of that URL are built by `creator` from now on (replacing an earlier one).
  static void SetPackageItemExtension(const std::string& url, Creator creator);
  template <class T>
  static void SetPackageItemExtension(const std::string& url) {
    SetPackageItemExtension(url, [] { return std::shared_ptr<GComponent>(std::make_shared<T>()); });
  }
  static void RemovePackageItemExtension(const std::string& url);
  static bool HasPackageItemExtension(const std::string& url);
  static void Clear();
  // The registered creator's object, or null when none is registered for the URL.
  static std::shared_ptr<GComponent> NewObject(const std::string& url);
};

}  // namespace platform
