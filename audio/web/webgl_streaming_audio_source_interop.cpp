/*
 * Plays a sound from a url through an ordinary engine AudioSource: the whole clip is downloaded,
 * decoded and then given to the source. An integer handle, the source's instance id, ties together
 * the source, its running download, a play asked for too early and the wrapper object; 0 stands
 * for no source. Creating a handle starts the download, whose completion sets the clip and starts
 * a remembered play. Destroying it ends the download, then the source, then the wrapper's
 * validity. The maps are process-wide state without a lock, so calls and callbacks must not
 * overlap on different threads.
 */
#include "audio/web/webgl_streaming_audio_source_interop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>

#include "foundation/timer_manager.h"
#include "net/http/http_request.h"
#include "platform/base/log.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/transform.h"
#include "platform/media/audio_clip_file.h"
#include "platform/media/audio_source.h"

namespace {

using platform::AudioSource;
using platform::Handle;

// One clip on its way: the request and what the source should do when it arrives.
struct Download {
  int handle = 0;
  std::string url;
  std::shared_ptr<Core::HTTPRequest> request;
  // 0 means there is no timer to remove; whoever removes it sets this back to 0.
  int timer = 0;
  // Lets the completion tell an idle timeout from other unfinished transfers.
  bool timedOut = false;
};

// The maps are keyed by the source's handle. Wrapper pointers are not owned: the wrapper's
// destructor and Invalidate take them out. Sources are held weakly.
struct Registry {
  std::map<int, WebGLStreamingAudioSourceInterop*> audioSourceDict;
  std::map<int, Handle<AudioSource>> audioSourceEmulationDict;
  std::map<int, std::shared_ptr<Download>> downloads;
  std::map<int, bool> playWhenLoaded;  // a Play asked for before the clip arrived
};

Registry& Reg() {
  static Registry r;
  return r;
}

// Null covers handle 0, an unknown handle and a destroyed source; callers then skip the source or
// return 0.
AudioSource* SourceOf(int handle) {
  if (handle == 0) return nullptr;
  auto& dict = Reg().audioSourceEmulationDict;
  const auto it = dict.find(handle);
  if (it == dict.end()) return nullptr;
  AudioSource* source = it->second.Get();
  if (!source) dict.erase(it);  // destroyed by someone else: forget the handle
  return source;
}

// Only logs: the caller must already have taken the download out of the map, or never have put it
// in.
void Fail(const Download& d, const std::string& reason) {
  platform::EngineLog::Error(fmt::format("WebGLStreamingAudioSource {} '{}': {}", d.handle, d.url, reason));
}

void EndDownload(int handle) {
  auto& downloads = Reg().downloads;
  const auto it = downloads.find(handle);
  if (it == downloads.end()) return;
  // Keeps the Download alive once its map entry is gone. The entry goes before Abort, so a
  // completion raised by the abort finds nothing in OnDownloaded and is dropped.
  const auto d = it->second;
  downloads.erase(it);
  if (d->timer != 0) Core::TimerManager::Remove(d->timer);
  d->timer = 0;
  if (d->request) d->request->Abort();
}

void OnDownloaded(const std::shared_ptr<Download>& d, Core::HTTPRequest& req) {
  if (d->timer != 0) Core::TimerManager::Remove(d->timer);
  d->timer = 0;
  auto& reg = Reg();
  // Compared by pointer as well as by handle, so a completion can act only for the Download that
  // is still listed.
  const auto live = reg.downloads.find(d->handle);
  if (live == reg.downloads.end() || live->second != d) return;  // destroyed meanwhile
  reg.downloads.erase(live);
  AudioSource* source = SourceOf(d->handle);
  if (!source) return;

  const auto state = req.State();
  // Tested before the state, because the idle check aborts the request itself and the state alone
  // would not name the timeout.
  if (d->timedOut) return Fail(*d, fmt::format("no answer within {} s", WebGLStreamingAudioSourceInterop::DownloadIdleSeconds));
  if (state != Core::HTTPRequestState::COMPLETED) return Fail(*d, "transfer " + Core::ToString(state));
  if (!req.IsSuccess()) return Fail(*d, fmt::format("HTTP {}", req.StatusCode()));
  int position = 0;
  int length = 0;
  const std::uint8_t* bytes = req.GetDownloadedBytes(position, length);
  std::string error;
  auto clip = platform::AudioClipFile::Decode(bytes ? bytes + position : nullptr, bytes ? static_cast<std::size_t>(length) : 0,
                                              d->url, error);
  if (!clip || clip->samples() == 0) return Fail(*d, "not audio: " + (error.empty() ? std::string("no samples") : error));
  source->SetClip(std::move(clip));
  platform::AudioClipData::LoadAudioData(source->clip());
  // The clip is set before this, so the remembered play has something to start. Erasing the entry
  // makes it count once.
  const auto pending = reg.playWhenLoaded.find(d->handle);
  if (pending != reg.playWhenLoaded.end()) {
    reg.playWhenLoaded.erase(pending);
    source->Play();
  }
}

// If the request cannot be created, the error is logged and nothing is listed; the handle stays
// valid but has no clip.
void StartDownload(int handle, const std::string& url) {
  auto d = std::make_shared<Download>();
  d->handle = handle;
  d->url = url;
  try {
    d->request = Core::HTTPRequest::Create(url);
  } catch (const std::exception& e) {
    return Fail(*d, e.what());
  }
  // The lambda captures the Download weakly: the Download holds the request and the request holds
  // this callback, so a strong capture would close a cycle.
  d->request->OnComplete = Core::CallBack<Core::HTTPRequest&>::Lambda(
      d, [weak = std::weak_ptr<Download>(d)](Core::HTTPRequest& req) {
        if (auto self = weak.lock()) OnDownloaded(self, req);
      });
  // The idle check keeps a stalled transfer (a peer that never answers) from waiting for ever.
  d->timer = Core::TimerManager::AddTimer(
      0.1f,
      Core::CallBack<>::Lambda(d,
                               [weak = std::weak_ptr<Download>(d)] {
                                 auto self = weak.lock();
                                 // After a timeout further ticks do nothing, so the idle check
                                 // aborts the request once.
                                 if (!self || self->timedOut || !self->request) return;
                                 if (self->request->IdleSeconds() <= WebGLStreamingAudioSourceInterop::DownloadIdleSeconds)
                                   return;
                                 // Set before Abort, so that a completion raised inside that call
                                 // already sees it.
                                 self->timedOut = true;
                                 self->request->Abort();
                               }),
      false, true, false);
  // Listed before Send: OnDownloaded drops a Download it does not find here, so a completion
  // raised during Send would otherwise be lost.
  Reg().downloads[handle] = d;
  d->request->Send();
}

}  // namespace

// The source sits on a child object of its own, so destroying the handle can remove that object
// and leave the parent. An unusable parent gives 0; an empty url gives a valid handle with no
// download.
int WebGLStreamingAudioSourceInterop::WebGLStreamingAudioSourceCreate(const std::string& url,
                                                                      WebGLStreamingAudioDidFinish /*endedCallback*/,
                                                                      platform::SceneObject* parent) {
  if (!parent || parent->IsDestroyed() || parent->IsPendingDestroy()) return 0;
  auto* holder = platform::SceneObject::Create("WebGLStreamingAudioSource");
  holder->SetParent(parent, false);
  auto* source = holder->AddComponent<AudioSource>();
  const int handle = source->GetInstanceID();
  Reg().audioSourceEmulationDict[handle] = Handle<AudioSource>(source);
  if (!url.empty()) StartDownload(handle, url);
  return handle;
}

// Without a clip but with a download listed, the play is only remembered. With neither, it goes
// straight to the source.
void WebGLStreamingAudioSourceInterop::WebGLStreamingAudioSourcePlay(int handle) {
  AudioSource* source = SourceOf(handle);
  if (!source) return;
  if (!source->clip() && Reg().downloads.count(handle)) {
    Reg().playWhenLoaded[handle] = true;
    return;
  }
  source->Play();
}

void WebGLStreamingAudioSourceInterop::WebGLStreamingAudioSourcePause(int handle) {
  AudioSource* source = SourceOf(handle);
  if (!source) return;
  // Cancels a remembered play; otherwise the clip would start on arrival in spite of the pause.
  Reg().playWhenLoaded.erase(handle);
  source->Pause();
}

void WebGLStreamingAudioSourceInterop::WebGLStreamingAudioSourceSetLoop(int handle, bool loop) {
  if (AudioSource* source = SourceOf(handle)) source->SetLoop(loop);
}

float WebGLStreamingAudioSourceInterop::WebGLStreamingAudioSourceGetVolume(int handle) {
  AudioSource* source = SourceOf(handle);
  return source ? source->volume() : 0.0f;
}

void WebGLStreamingAudioSourceInterop::WebGLStreamingAudioSourceSetVolume(int handle, float volume) {
  if (AudioSource* source = SourceOf(handle)) source->SetVolume(volume);
}

float WebGLStreamingAudioSourceInterop::WebGLStreamingAudioSourceGetCurrentTime(int handle) {
  AudioSource* source = SourceOf(handle);
  return source ? source->time() : 0.0f;
}

void WebGLStreamingAudioSourceInterop::WebGLStreamingAudioSourceSetCurrentTime(int handle, float newTime) {
  if (AudioSource* source = SourceOf(handle)) source->SetTime(newTime);
}

// 0 also means not known yet: no clip has arrived, or its audio data is not loaded.
float WebGLStreamingAudioSourceInterop::WebGLStreamingAudioSourceDuration(int handle) {
  AudioSource* source = SourceOf(handle);
  if (!source || !source->clip()) return 0.0f;
  if (platform::AudioClipData::loadState(source->clip()) != platform::AudioDataLoadState::Loaded) return 0.0f;
  return source->clip()->length();
}

// The order matters: the download ends first, so it cannot deliver into a source being destroyed.
// The wrapper is invalidated last because that calls subscribers, who then find the handle gone
// from the maps.
void WebGLStreamingAudioSourceInterop::WebGLStreamingAudioSourceDestroy(int handle) {
  auto& reg = Reg();
  EndDownload(handle);
  reg.playWhenLoaded.erase(handle);
  if (AudioSource* source = SourceOf(handle)) {
    source->Stop();
    platform::Engine::Destroy(&source->gameObject());
  }
  reg.audioSourceEmulationDict.erase(handle);
  // The object of a handle destroyed here must not stay valid with a dead handle.
  if (const auto it = reg.audioSourceDict.find(handle); it != reg.audioSourceDict.end()) it->second->Invalidate();
}

void WebGLStreamingAudioSourceInterop::WebGLStreamingAudioSourceSet3DPosition(int handle, float x, float y, float z) {
  AudioSource* source = SourceOf(handle);
  if (!source) return;
  source->transform().SetPosition(platform::Vector3(x, y, z));
  source->spatialBlend = 1.0f;
  source->rolloffMode = platform::AudioRolloffMode::Custom;
  source->minDistance = 1.0f;
  source->maxDistance = 500.0f;
  source->dopplerLevel = 0.0f;
  // Inverse-distance roll-off with reference distance 1 over distance / 500, finely near the
  // source; the step sums run in single precision, as the curve's keys are stored.
  std::vector<std::pair<float, float>> keys;
  // t is distance / maxDistance, so the 500 here and maxDistance above must change together. Keys
  // lie 0.001 apart up to about 0.1, then 0.2 apart, the last near 0.9. t = 0.001 is distance 0.5,
  // held at gain 1; t = 0.01 is distance 5, gain 0.2.
  for (float t = 0.0f; t <= 1.0f; t += t < 0.1f ? 0.001f : 0.2f) keys.emplace_back(t, 1.0f / std::max(1.0f, 500.0f * t));
  source->customRolloffCurve = std::move(keys);
}

// Invalidates the wrapper only when its m_destroyEnded is set; an unknown handle is just logged.
void WebGLStreamingAudioSourceInterop::WebGLStreamingAudioDidFinishCallback(int handle) {
  platform::EngineLog::Info("WebGLStreamingAudioDidFinishCallback called " + std::to_string(handle));
  auto& dict = Reg().audioSourceDict;
  if (const auto it = dict.find(handle); it != dict.end() && it->second->m_destroyEnded) it->second->Invalidate();
}

WebGLStreamingAudioSourceInterop::WebGLStreamingAudioSourceInterop(std::string url, platform::SceneObject* parent)
    : m_url(std::move(url)) {
  // The url parameter has been moved from by now, so m_url is read. With handle 0 the object is
  // not listed and its calls find no source.
  m_instance = WebGLStreamingAudioSourceCreate(m_url, nullptr, parent);
  platform::EngineLog::Info(fmt::format("WebGLStreamingAudioSourceInterop {} {}", m_instance, m_url));
  if (m_instance != 0) Reg().audioSourceDict[m_instance] = this;
}

// Leaves the source and a running download alone; Destroy is what ends them.
WebGLStreamingAudioSourceInterop::~WebGLStreamingAudioSourceInterop() {
  auto& dict = Reg().audioSourceDict;
  if (const auto it = dict.find(m_instance); it != dict.end() && it->second == this) dict.erase(it);
}

void WebGLStreamingAudioSourceInterop::SetPosition3d(const platform::Vector3& position) {
  WebGLStreamingAudioSourceSet3DPosition(m_instance, position.x, position.y, position.z);
}

void WebGLStreamingAudioSourceInterop::Play() {
  platform::EngineLog::Info(fmt::format("Play {} {}", m_instance, m_url));
  WebGLStreamingAudioSourcePlay(m_instance);
  // Records the request, not the sound: it is true even while the clip is still downloading.
  m_playing = true;
}

void WebGLStreamingAudioSourceInterop::Pause() {
  WebGLStreamingAudioSourcePause(m_instance);
  m_playing = false;
}

void WebGLStreamingAudioSourceInterop::Destroy() {
  if (m_instance != 0) WebGLStreamingAudioSourceDestroy(m_instance);  // invalidates this object
  m_playing = false;
}

// The fields are cleared first, so subscribers see an object without a handle. The delegate is
// moved to a local and reset, so a nested or later call does not tell them again.
void WebGLStreamingAudioSourceInterop::Invalidate() {
  auto& dict = Reg().audioSourceDict;
  if (const auto it = dict.find(m_instance); it != dict.end() && it->second == this) dict.erase(it);
  m_instance = 0;
  m_playing = false;
  InvalidatedDelegate subscribers = std::move(invalidated);
  invalidated = InvalidatedDelegate();
  subscribers(*this);
}

// Distance 250 of 500 with reference 1 and factor 1 gives 1 - 249 / 499, about 0.5. maxDistance
// must differ from refDistance, or the division is by zero.
float WebGLStreamingAudioSourceInterop::linearRolloff(float distance01, float refDistance, float maxDistance,
                                                       float rolloffFactor) {
  const float d = distance01 * maxDistance;
  return 1 - rolloffFactor * (std::min(std::max(d, refDistance), maxDistance) - refDistance) / (maxDistance - refDistance);
}

// Distance 50 with reference 1 and factor 1 gives 1 / (1 + 49) = 0.02. Up to refDistance the gain
// stays 1, which needs a refDistance above 0.
float WebGLStreamingAudioSourceInterop::inverseRolloff(float distance01, float refDistance, float maxDistance,
                                                        float rolloffFactor) {
  const float d = distance01 * maxDistance;
  return refDistance / (refDistance + rolloffFactor * (std::max(d, refDistance) - refDistance));
}

// Distance 50 with reference 1 and factor 2 gives 50 to the power -2, or 0.0004. Unlike
// linearRolloff it does not clamp at maxDistance, so the gain keeps falling when distance01
// exceeds 1 and the factor is positive.
float WebGLStreamingAudioSourceInterop::expRolloff(float distance01, float refDistance, float maxDistance,
                                                    float rolloffFactor) {
  const float d = distance01 * maxDistance;
  return std::pow(std::max(d, refDistance) / refDistance, -rolloffFactor);
}
