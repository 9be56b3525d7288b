#include "render/morph/morph_engine.h"

#include <algorithm>

#include "platform/base/log.h"
#include "platform/engine/engine.h"
#include "render/morph/morph_animation.h"

namespace Core {

void MorphBehaviour::Init(MorphAnimation& animation) {
  sharedMesh = animation.smr()->sharedMesh;
  const platform::Animation* a = animation.anim();
  clips.reserve(static_cast<std::size_t>(a ? a->GetClipCount() : 0));
  recycles.reserve(30);
}

void MorphBehaviour::Registory(MorphAnimation* animation) { animations.emplace_back(animation); }

void MorphBehaviour::UnRegistory(MorphAnimation* animation) {
  animations.remove_if([animation](const platform::Handle<MorphAnimation>& h) {
    return h.Get() == animation || !h.Alive();
  });
}

MorphAnimationClip* MorphBehaviour::GetClip(const std::shared_ptr<platform::AnimationClip>& ac) {
  if (!ac) return nullptr;
  const int hash = ac->GetInstanceID();
  for (const auto& c : clips)
    if (c->NameHash == hash) return c.get();
  if (refused_.count(hash)) return nullptr;
  std::string error;
  auto record = MorphAnimationClip::Create(*ac, sharedMesh, &recycles, error);
  if (!record) {
    refused_.insert(hash);
    platform::EngineLog::Error(error);
    return nullptr;
  }
  clips.push_back(std::move(record));
  return clips.back().get();
}

void MorphBehaviour::LateUpdate() {
  // Pass 1 may not add or remove registrations; copy the live ones anyway, so that a character
  // destroyed by game code in between is simply skipped.
  std::vector<MorphAnimation*> live;
  live.reserve(animations.size());
  for (const auto& h : animations)
    if (MorphAnimation* a = h.Get(); a && a->displayActive()) live.push_back(a);
  for (MorphAnimation* a : live) a->OnBeforeUpdate();
  for (const auto& c : clips) c->RecycleMesh();
  for (MorphAnimation* a : live) a->OnUpdate();
}

void MorphBehaviour::OnDestroy() {
  for (const auto& h : animations)
    if (MorphAnimation* a = h.Get()) platform::Engine::Destroy(a);
  for (const auto& c : clips) c->Dispose();
  clips.clear();
  animations.clear();
  for (auto& m : recycles) m->Destroy();
  recycles.clear();
}

void MorphEngine::CreateInstance() {
  if (Instance()) return;
  platform::SceneObject::Create("MorphEngine")->AddComponent<MorphEngine>();
}

void MorphEngine::Retain() {
  if (MorphEngine* e = Instance()) ++e->refCount;
}

void MorphEngine::Release() {
  MorphEngine* e = Instance();
  if (!e) return;
  if (--e->refCount <= 0) platform::Engine::Destroy(&e->gameObject());
}

MorphBehaviour* MorphEngine::GetMorphBehaviour(MorphAnimation& animation) {
  const int key = animation.smr()->sharedMesh->GetInstanceID();
  if (auto it = behaviours.find(key); it != behaviours.end())
    if (MorphBehaviour* b = it->second.Get()) return b;
  MorphBehaviour* b = gameObject().AddComponent<MorphBehaviour>();
  if (!b) return nullptr;
  b->Init(animation);
  behaviours[key] = platform::Handle<MorphBehaviour>(b);
  return b;
}

void MorphEngine::Created() { SetInstance(this); }

void MorphEngine::Destroyed() {
  for (auto& [key, h] : behaviours)
    if (MorphBehaviour* b = h.Get()) platform::Engine::Destroy(b);
  behaviours.clear();
  SingletonBehaviour<MorphEngine>::Destroyed();
}

}  // namespace Core
