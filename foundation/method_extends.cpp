/*
 * Gives a scene subtree one layer by depth-first recursion.
 */
#include "foundation/method_extends.h"

#include "platform/engine/scene_object.h"

namespace Core {

void MethodExtends::SetLayerRecursively(platform::SceneObject* obj, int layer) {
  if (obj == nullptr) return;
  obj->SetLayer(layer);
  const std::vector<platform::SceneObject*> children = obj->children();
  // Testing before decrementing keeps the unsigned index in range, even without children.
  for (std::size_t i = children.size(); i-- > 0;) SetLayerRecursively(children[i], layer);
}

}  // namespace Core
