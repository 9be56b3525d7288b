// A handle-based streaming audio source of the kind web players offer, emulated on engine audio
// sources: created for a URL under a parent scene object, then played, paused, looped, placed in
// 3D, read and destroyed by an integer handle (the instance id of the emulating audio source).
// Game code may use the static handle operations or the object API over them.
//
// The clip: when the URL is not empty it is fetched with the HTTP client (plain or TLS) and decoded
// by the engine's decoder. Create returns at once; the clip arrives later on the main thread (the
// HTTP completion), and until then Duration is 0. A Play asked for before the clip arrived starts
// the source when it arrives (unless paused or destroyed since). A download that fails (an answer
// other than 2xx, a transfer error, no bytes for DownloadIdleSeconds, bytes that do not decode)
// writes one engine error line "WebGLStreamingAudioSource <handle> '<url>': <reason>" and leaves
// the source without a clip. The idle check runs on a real-time main-thread timer, so the
// framework's timers and main-thread queue must be pumped (as the frame loop does).
//
// Where the source lives: on a child object "WebGLStreamingAudioSource" of the parent, so that
// placing it in 3D moves that child alone, never the parent or the parent's other sources.
//
// Handles: unknown, destroyed or 0 handles are answered with 0 / false and change nothing.
// Destroying by handle also invalidates the object of that handle (its handle becomes 0 and its
// `invalidated` subscribers run once).
//
// Ownership: the engine owns the sources and their objects; the registry holds handles and raw
// pointers to the live objects (an object removes itself when it is destroyed by its owner,
// without running `invalidated`). Thread-safety: main thread only.
#pragma once

#include <functional>
#include <string>

#include "foundation/callback.h"
#include "platform/base/math.h"

namespace platform {
class SceneObject;
}

class WebGLStreamingAudioSourceInterop {
 public:
  using InvalidatedDelegate = Core::CallBack<WebGLStreamingAudioSourceInterop&>;
  using WebGLStreamingAudioDidFinish = std::function<void(int)>;

  // Seconds without a byte of the answer after which a download is abandoned.
  static inline double DownloadIdleSeconds = 10.0;

  // --- handle operations ---
  // Answers the new handle, or 0 when `parent` is null or destroyed. `endedCallback` is not used.
  static int WebGLStreamingAudioSourceCreate(const std::string& url, WebGLStreamingAudioDidFinish endedCallback,
                                             platform::SceneObject* parent);
  static void WebGLStreamingAudioSourcePlay(int handle);
  static void WebGLStreamingAudioSourcePause(int handle);
  static void WebGLStreamingAudioSourceSetLoop(int handle, bool loop);
  static float WebGLStreamingAudioSourceGetVolume(int handle);
  static void WebGLStreamingAudioSourceSetVolume(int handle, float volume);
  static float WebGLStreamingAudioSourceGetCurrentTime(int handle);
  static void WebGLStreamingAudioSourceSetCurrentTime(int handle, float newTime);
  // The clip's length in seconds; 0 without a source, a clip, or the clip's data.
  static float WebGLStreamingAudioSourceDuration(int handle);
  static void WebGLStreamingAudioSourceDestroy(int handle);
  // A fully 3D source at (x, y, z): custom inverse-distance roll-off, distances 1..500, no Doppler.
  static void WebGLStreamingAudioSourceSet3DPosition(int handle, float x, float y, float z);
  static void WebGLStreamingAudioDidFinishCallback(int handle);

  // --- object API ---
  WebGLStreamingAudioSourceInterop(std::string url, platform::SceneObject* parent);
  ~WebGLStreamingAudioSourceInterop();
  WebGLStreamingAudioSourceInterop(const WebGLStreamingAudioSourceInterop&) = delete;
  WebGLStreamingAudioSourceInterop& operator=(const WebGLStreamingAudioSourceInterop&) = delete;

  int Id() const { return m_instance; }
  const std::string& Url() const { return m_url; }
  bool IsValid() const { return m_instance != 0; }
  bool IsPlaying() const { return m_playing; }
  float Volume() const { return WebGLStreamingAudioSourceGetVolume(m_instance); }
  void SetVolume(float volume) { WebGLStreamingAudioSourceSetVolume(m_instance, volume); }
  float CurrentTime() const { return WebGLStreamingAudioSourceGetCurrentTime(m_instance); }
  void SetCurrentTime(float seconds) { WebGLStreamingAudioSourceSetCurrentTime(m_instance, seconds); }
  float Duration() const { return WebGLStreamingAudioSourceDuration(m_instance); }
  void SetPosition3d(const platform::Vector3& position);
  void SetLoop(bool loop) { WebGLStreamingAudioSourceSetLoop(m_instance, loop); }
  void Play();
  void Pause();
  void Destroy();

  // Subscribers run once, with this object, when it is invalidated; then they are dropped.
  InvalidatedDelegate invalidated;

 private:
  // Distance gains of the web panner models; nothing calls them.
  static float linearRolloff(float distance01, float refDistance, float maxDistance, float rolloffFactor);
  static float inverseRolloff(float distance01, float refDistance, float maxDistance, float rolloffFactor);
  static float expRolloff(float distance01, float refDistance, float maxDistance, float rolloffFactor);

  void Invalidate();

  int m_instance = 0;
  std::string m_url;
  bool m_playing = false;
  bool m_destroyEnded = false;  // nothing sets it
};
