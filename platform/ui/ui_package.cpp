/*
 * Turns JSON descriptions into registered packages and builds trees of display objects from their
 * items. The ways of adding a package meet in AddPackageFromDescription, which parses first and
 * registers only a description that passed. A build starts in CreateObject and recurses through
 * BuildItem, Fill and BuildChild, where a "src" child leads back to BuildItem. Errors inside a
 * build travel as exceptions up to CreateObject, which logs them and answers null. Packages and
 * item creators sit in two process-wide registries, so both have to be filled before the builds
 * that rely on them.
 */
#include "platform/ui/ui_package.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <stdexcept>

#include "platform/assets/asset_bundle.h"
#include "platform/assets/assets.h"
#include "platform/assets/assets_resources.h"
#include "platform/base/log.h"
#include "platform/base/json_nesting.h"
#include "platform/base/text.h"
#include "platform/ui/ui_controller.h"
#include "platform/ui/ui_widgets.h"

namespace platform {

namespace {

// Levels 0 to 32 pass. A "src" child costs two levels, one as a child and one as an item, so an
// item that places itself is built at depths 0, 2, 4 up to 32 and fails at 34.
constexpr int kMaxDepth = 32;
constexpr const char* kSuffix = "_fui";

// Created at the first call, so the registry can be used from other static initialisers too.
std::vector<std::shared_ptr<UIPackage>>& Packages() {
  static std::vector<std::shared_ptr<UIPackage>> packages;
  return packages;
}

std::map<std::string, UIObjectFactory::Creator>& Extensions() {
  static std::map<std::string, UIObjectFactory::Creator> extensions;
  return extensions;
}

// A value of the wrong type counts as absent, here and in Num and Bool: "x": "12" leaves x at its
// fallback.
std::string Str(const nlohmann::json& j, const char* key, const std::string& fallback = {}) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

float Num(const nlohmann::json& j, const char* key, float fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<float>() : fallback;
}

// A whole number (a fraction is cut off). A description from outside may hold any number, and one
// past int's range has no int to become: refused, so the build says which field it was.
int Int(const nlohmann::json& j, const char* key, int fallback) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  // The limits lie one beyond int's range because the cast cuts the fraction: 2147483647.5 passes
  // and becomes 2147483647, while 2147483648 is refused. The negated test refuses a NaN as well.
  if (!(v > static_cast<double>(INT_MIN) - 1.0 && v < static_cast<double>(INT_MAX) + 1.0))
    throw std::runtime_error(std::string("\"") + key + "\" is out of range");
  return static_cast<int>(v);
}

bool Bool(const nlohmann::json& j, const char* key, bool fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::shared_ptr<GObject> NewOfType(const std::string& type) {
  if (type == "button") return std::make_shared<GButton>();
  if (type == "text") return std::make_shared<GTextField>();
  if (type == "progress") return std::make_shared<GProgressBar>();
  if (type == "loader") return std::make_shared<GLoader>();
  if (type == "group") return std::make_shared<GGroup>();
  if (type == "image") return std::make_shared<GImage>();
  if (type == "graph") return std::make_shared<GObject>();
  // An empty type means component, even for a child: BuildChild falls back to "graph" only when
  // the member is missing or not a string.
  if (type == "component" || type.empty()) return std::make_shared<GComponent>();
  return nullptr;
}

// The first package with an id wins. A later one is dropped together with its path and bundle, and
// the caller gets the earlier object. Names are not compared, so GetByName answers the first added
// of several.
std::shared_ptr<UIPackage> Register(std::shared_ptr<UIPackage> pkg) {
  if (auto existing = UIPackage::GetById(pkg->id())) return existing;
  Packages().push_back(pkg);
  return pkg;
}

}  // namespace

std::shared_ptr<UIPackage> UIPackage::Parse(const std::string& description, std::string& error) {
  if (!JsonNestingWithin(description)) {
    error = "the description nests too deeply";
    return nullptr;
  }
  // Parsed without exceptions: malformed text gives a discarded value, which the next test turns
  // into an error message.
  nlohmann::json doc = nlohmann::json::parse(description, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    error = "the description is not a JSON object";
    return nullptr;
  }
  std::shared_ptr<UIPackage> pkg(new UIPackage());
  pkg->id_ = Str(doc, "id");
  pkg->name_ = Str(doc, "name");
  if (pkg->id_.empty() || pkg->name_.empty()) {
    error = "the description has no id or name";
    return nullptr;
  }
  auto items = doc.find("items");
  if (items != doc.end()) {
    if (!items->is_array()) {
      error = "\"items\" is not a list";
      return nullptr;
    }
    for (const auto& it : *items) {
      if (!it.is_object() || Str(it, "id").empty() || Str(it, "name").empty()) {
        error = "an item has no id or name";
        return nullptr;
      }
      // The item keeps its whole JSON, which each build reads again. The list does not change
      // after parsing, so the Item pointers that the lookups answer stay valid as long as the
      // package.
      pkg->items_.push_back(Item{Str(it, "id"), Str(it, "name"), it});
    }
  }
  return pkg;
}

std::shared_ptr<UIPackage> UIPackage::AddPackageFromDescription(const std::string& description,
                                                                const std::string& assetPath,
                                                                std::shared_ptr<AssetBundle> bundle) {
  std::string error;
  auto pkg = Parse(description, error);
  if (!pkg) {
    EngineLog::Error("UIPackage: " + (assetPath.empty() ? std::string("package") : assetPath) + ": " + error);
    return nullptr;
  }
  pkg->assetPath_ = assetPath;
  pkg->bundle_ = std::move(bundle);
  auto added = Register(pkg);
  added->added_ = true;
  return added;
}

std::shared_ptr<UIPackage> UIPackage::AddPackage(const std::string& assetPath) {
  auto text = Resources::Load<TextAsset>(assetPath + kSuffix);
  if (IsNull(text)) {
    EngineLog::Error("UIPackage: package not found: " + assetPath);
    return nullptr;
  }
  return AddPackageFromDescription(text->text(), assetPath, nullptr);
}

std::shared_ptr<UIPackage> UIPackage::AddPackage(std::shared_ptr<AssetBundle> bundle) {
  if (!bundle || bundle->unloaded()) {
    EngineLog::Error("UIPackage: no bundle to add a package from");
    return nullptr;
  }
  // The first matching name that loads as a text asset decides. If its description is refused,
  // later names are not tried.
  for (const std::string& n : bundle->GetAllAssetNames()) {
    if (!text::EndsWithIgnoreCase(n, kSuffix)) continue;
    auto text = bundle->LoadAsset<TextAsset>(n);
    if (IsNull(text)) continue;
    return AddPackageFromDescription(text->text(), bundle->name(), bundle);
  }
  EngineLog::Error("UIPackage: no package description in bundle " + bundle->name());
  return nullptr;
}

std::shared_ptr<UIPackage> UIPackage::GetByName(const std::string& name) {
  for (const auto& p : Packages())
    if (p->name_ == name) return p;
  return nullptr;
}

std::shared_ptr<UIPackage> UIPackage::GetById(const std::string& id) {
  for (const auto& p : Packages())
    if (p->id_ == id) return p;
  return nullptr;
}

// Removes at most one package, the first whose id or name matches. The flag is cleared before the
// erase, which may destroy the package; other holders then see that it is no longer added.
void UIPackage::RemovePackage(const std::string& idOrName) {
  auto& all = Packages();
  auto it = std::find_if(all.begin(), all.end(),
                         [&](const auto& p) { return p->id_ == idOrName || p->name_ == idOrName; });
  if (it == all.end()) return;
  (*it)->added_ = false;
  all.erase(it);
}

void UIPackage::RemoveAllPackages() {
  for (auto& p : Packages()) p->added_ = false;
  Packages().clear();
}

// Answers a copy, so a caller may add or remove packages while walking it.
std::vector<std::shared_ptr<UIPackage>> UIPackage::GetPackages() { return Packages(); }

std::shared_ptr<GObject> UIPackage::CreateObject(const std::string& pkgName, const std::string& resName) {
  auto pkg = GetByName(pkgName);
  if (!pkg) {
    EngineLog::Error("UIPackage: package not added: " + pkgName);
    return nullptr;
  }
  return pkg->CreateObject(resName);
}

std::shared_ptr<GObject> UIPackage::CreateObjectFromURL(const std::string& url) {
  // "ui://" + 8-character package id + item id.
  if (url.rfind("ui://", 0) != 0 || url.size() <= 13) return nullptr;
  auto pkg = GetById(url.substr(5, 8));
  if (!pkg) return nullptr;
  const Item* item = pkg->FindItemById(url.substr(13));
  return item ? pkg->CreateObject(item->name) : nullptr;
}

const UIPackage::Item* UIPackage::FindItemByName(const std::string& name) const {
  for (const auto& i : items_)
    if (i.name == name) return &i;
  return nullptr;
}

const UIPackage::Item* UIPackage::FindItemById(const std::string& id) const {
  for (const auto& i : items_)
    if (i.id == id) return &i;
  return nullptr;
}

std::string UIPackage::GetItemURL(const std::string& resName) const {
  const Item* item = FindItemByName(resName);
  return item ? "ui://" + id_ + item->id : std::string();
}

std::shared_ptr<GObject> UIPackage::CreateObject(const std::string& resName) {
  const Item* item = FindItemByName(resName);
  if (!item) {
    EngineLog::Error("UIPackage: no item " + resName + " in package " + name_);
    return nullptr;
  }
  // Only the outermost build resets the counter. When a creator or a ConstructFromResource hook
  // calls CreateObject on this package, its objects add to the same limit: 10 made outside and 5
  // inside count as 15.
  if (builds_ == 0) made_ = 0;
  ++builds_;
  // Lowers the count on every way out, including an exception; a count left above zero would stop
  // later builds from resetting made_.
  struct Done {
    int& n;
    ~Done() { --n; }
  } done{builds_};
  try {
    return BuildItem(*item, 0);
  } catch (const std::exception& e) {
    EngineLog::Error("UIPackage: " + name_ + "/" + resName + ": " + e.what());
    return nullptr;
  }
}

std::shared_ptr<GObject> UIPackage::BuildItem(const Item& item, int depth) {
  if (depth > kMaxDepth) throw std::runtime_error("items nest too deeply");
  if (++made_ > kMaxObjects) throw std::runtime_error("more than " + std::to_string(kMaxObjects) + " objects in one build");
  const std::string url = "ui://" + id_ + item.id;
  std::shared_ptr<GObject> obj = UIObjectFactory::NewObject(url);
  // Reached when no creator is registered for the URL or when the creator answered null. With a
  // creator's object, the description's "type" is not read.
  if (!obj) obj = NewOfType(Str(item.desc, "type", "component"));
  if (!obj) throw std::runtime_error("unknown type of item " + item.name);
  obj->name = item.name;
  obj->resourceURL_ = url;
  // A weak reference, so built objects do not keep a removed package alive.
  obj->owner_ = weak_from_this();
  Fill(*obj, item.desc, depth);
  // Runs after Fill because the hook looks up children, whose own hooks have run by then. The
  // object has no parent yet, and for a "src" child the placement's name, position and other
  // settings are applied only afterwards.
  obj->ConstructFromResource();
  return obj;
}

std::shared_ptr<GObject> UIPackage::BuildChild(const nlohmann::json& desc, int depth) {
  if (!desc.is_object()) throw std::runtime_error("a child is not an object");
  std::shared_ptr<GObject> obj;
  if (const std::string src = Str(desc, "src"); !src.empty()) {
    const Item* item = FindItemById(src);
    if (!item) throw std::runtime_error("no item with id " + src);
    obj = BuildItem(*item, depth + 1);
    // The placement's own settings win over the item's.
    nlohmann::json placed = desc;
    // Fill appends these lists rather than replacing them, so they are taken out and the item
    // keeps just its own. Other members left out keep the item's values: with an item width of 200
    // and a placement of only "x": 30, the width stays 200.
    placed.erase("children");
    placed.erase("controllers");
    placed.erase("transitions");
    Fill(*obj, placed, depth);
  } else {
    if (++made_ > kMaxObjects) throw std::runtime_error("more than " + std::to_string(kMaxObjects) + " objects in one build");
    obj = NewOfType(Str(desc, "type", "graph"));
    if (!obj) throw std::runtime_error("unknown child type " + Str(desc, "type"));
    obj->owner_ = weak_from_this();
    Fill(*obj, desc, depth);
    obj->ConstructFromResource();
  }
  // A placement without a name keeps the item's name; an inline child without one stays unnamed.
  obj->name = Str(desc, "name", obj->name);
  return obj;
}

void UIPackage::Fill(GObject& obj, const nlohmann::json& desc, int depth) {
  if (depth > kMaxDepth) throw std::runtime_error("children nest too deeply");
  // The fallbacks are the object's current values, not fixed defaults, which is what lets
  // BuildChild run this a second time over a built item.
  obj.SetXY(Num(desc, "x", obj.x()), Num(desc, "y", obj.y()));
  obj.SetSize(Num(desc, "width", obj.width()), Num(desc, "height", obj.height()));
  obj.SetVisible(Bool(desc, "visible", obj.visible()));
  obj.SetAlpha(Num(desc, "alpha", obj.alpha()));
  if (const std::string g = Str(desc, "group"); !g.empty()) obj.SetGroupName(g);
  if (GTextField* t = obj.asTextField()) {
    t->text = Str(desc, "text", t->text);
    t->font = Str(desc, "font", t->font);
    t->bold = Bool(desc, "bold", t->bold);
    t->fontSize = Num(desc, "fontSize", t->fontSize);
  }
  if (GLoader* l = obj.asLoader()) l->url = Str(desc, "url", l->url);
  if (GComponent* com = obj.asCom()) {
    if (auto it = desc.find("children"); it != desc.end()) {
      if (!it->is_array()) throw std::runtime_error("\"children\" is not a list");
      // List order becomes display order, so the last child is on top. A "children" member that is
      // not a list fails the build, whereas such "controllers" or "transitions" are skipped.
      for (const auto& c : *it) com->AddChild(BuildChild(c, depth + 1));
    }
    if (auto it = desc.find("controllers"); it != desc.end() && it->is_array()) {
      for (const auto& c : *it) {
        if (!c.is_object()) continue;
        com->AddController(Str(c, "name"), Int(c, "pages", 2), Int(c, "selected", 0));
      }
    }
    if (auto it = desc.find("transitions"); it != desc.end() && it->is_array()) {
      for (const auto& c : *it) {
        if (!c.is_object()) continue;
        com->AddTransition(Str(c, "name"), Num(c, "duration", 0.5f));
      }
    }
  }
  if (GButton* b = obj.asButton()) {
    // Has to follow the children loop, so that a title field from the description is found and no
    // second one is added.
    if (!b->titleField()) {
      auto title = std::make_shared<GTextField>();
      title->name = "title";
      b->AddChild(title);
    }
    // Set only when present, so a placement without "title" keeps the item's title. A value that
    // is not a string sets an empty title.
    if (desc.contains("title")) b->SetTitle(Str(desc, "title"));
  }
  if (GProgressBar* p = obj.asProgress()) {
    p->SetMin(Num(desc, "min", p->min()));
    p->SetMax(Num(desc, "max", p->max()));
    p->SetValue(Num(desc, "value", p->value()));
  }
}

void UIObjectFactory::SetPackageItemExtension(const std::string& url, Creator creator) {
  // An empty creator is ignored and leaves an earlier one in place, so NewObject can call what it
  // finds without testing it.
  if (creator) Extensions()[url] = std::move(creator);
}

void UIObjectFactory::RemovePackageItemExtension(const std::string& url) { Extensions().erase(url); }

bool UIObjectFactory::HasPackageItemExtension(const std::string& url) { return Extensions().count(url) != 0; }

void UIObjectFactory::Clear() { Extensions().clear(); }

std::shared_ptr<GComponent> UIObjectFactory::NewObject(const std::string& url) {
  auto it = Extensions().find(url);
  if (it == Extensions().end()) return nullptr;
  return it->second();
}

}  // namespace platform
