// The engine's microphone capture, with the headless capture device: a test installs a device
// fed from samples (a WAV file decoded by the engine's decoder, or a generator) or one that
// opens but never delivers. A started capture runs a thread of its own, which stands in for the
// engine's audio thread: it hands each buffer of captured samples to the buffer listeners and
// keeps the latest samples of channel 0 for the spectrum analysis.
//
// Start answers a looping clip of `lengthSec` x `frequency` frames (its samples stay silent: the
// captured sound reaches the listeners and LatestSamples), or null without that device. The
// position counts the frames delivered so far: 0 until the first buffer arrives.
//
// Thread-safety: Start and End belong to one thread (the main thread); the other calls may be
// made from any thread (one mutex, mu_; the listeners are called
// under listenersMu_, so RemoveBufferListener returns only once no call of that listener runs).
// A listener must not add or remove listeners. Ownership: the capture threads are joined by End,
// RemoveDevices and at exit. Failure: unknown devices answer null, false or 0.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/assets.h"

namespace platform {

struct CaptureInput {
  std::vector<float> samples;  // interleaved, -1..1, delivered in a loop
  int frequency = 44100;
  int channels = 1;
  int bufferFrames = 1024;     // frames per buffer handed to the listeners
  bool neverDelivers = false;  // the device opens but no sample ever arrives
  double speed = 1;            // pace against real time; 0 delivers as fast as it can
};

class Microphone {
 public:
  using BufferListener = std::function<void(const float* data, int count, int channels)>;
  Microphone() = delete;

  static std::vector<std::string> devices();
  // Installs (or replaces) a device; the first installed is the default ("" names it).
  static void SetDevice(const std::string& name, CaptureInput input);
  static void RemoveDevices();  // ends every capture

  static std::shared_ptr<AudioClip> Start(const std::string& deviceName, bool loop, int lengthSec, int frequency);
  static void End(const std::string& deviceName);
  static bool IsRecording(const std::string& deviceName);
  static long long GetPosition(const std::string& deviceName);

  static std::uint64_t AddBufferListener(BufferListener listener);
  static void RemoveBufferListener(std::uint64_t token);
  // The last `count` delivered samples of channel 0, oldest first (zeros before any arrived).
  static std::vector<float> LatestSamples(int count);
};

}  // namespace platform
