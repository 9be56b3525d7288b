/*
 * Plays installed sample data as if it were live microphone input. All calls share one
 * process-wide State: a device list plus a sample ring under mu_, and the listener map under
 * listenersMu_. Start launches Capture on a thread, which cuts the input into buffers, writes
 * channel 0 to the ring, calls the listeners and then advances the position. Capture takes the two
 * mutexes one after the other, never nested. Since it needs mu_ for each buffer, calls that end a
 * capture take the device out under mu_ and join its thread after unlocking.
 */
#include "platform/media/microphone.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr std::size_t kLatest = 16384;  // samples of channel 0 kept for the spectrum

// Position, stop and recording are atomic because the capture thread and callers touch them
// without a common lock. The input is set before the device is listed and only read afterwards.
struct Device {
  CaptureInput input;
  std::atomic<long long> position{0};
  std::atomic<bool> stop{false};
  std::thread thread;
  std::atomic<bool> recording{false};
};

struct State {
  std::mutex mu_;
  std::vector<std::pair<std::string, std::shared_ptr<Device>>> devices;  // guarded by mu_
  std::vector<float> latest = std::vector<float>(kLatest, 0.0f);         // ring, guarded by mu_
  std::size_t latestHead = 0;                                             // guarded by mu_

  std::mutex listenersMu_;
  std::map<std::uint64_t, Microphone::BufferListener> listeners;  // guarded by listenersMu_
  std::uint64_t nextToken = 1;                                    // guarded by listenersMu_

  // Joins before the members are destroyed, since a running Capture still locks the mutexes and
  // writes the ring. It takes no lock, as a thread waiting for mu_ could then never reach its stop
  // check.
  ~State() {
    for (auto& [name, d] : devices) {
      d->stop = true;
      if (d->thread.joinable()) d->thread.join();
    }
  }
};

State& S() {
  static State s;
  return s;
}

// Caller holds mu_.
std::shared_ptr<Device> Find(State& s, const std::string& name) {
  if (s.devices.empty()) return nullptr;
  if (name.empty()) return s.devices.front().second;
  for (auto& [n, d] : s.devices)
    if (n == name) return d;
  return nullptr;
}

// Runs on the device's thread until stop is set. The shared_ptr parameter keeps the Device alive
// even after it leaves the list.
void Capture(std::shared_ptr<Device> d) {
  const CaptureInput& in = d->input;
  const int channels = std::max(1, in.channels);
  // Whole frames only: 7 samples in 2 channels give 3 frames, and the odd sample is never played.
  const std::size_t frames = in.samples.size() / channels;
  // With nothing to deliver, the thread just idles until stopped, so the position stays 0. This
  // also keeps the modulo by frames below from dividing by zero.
  if (in.neverDelivers || frames == 0 || in.bufferFrames <= 0) {
    while (!d->stop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return;
  }
  std::vector<float> buffer(static_cast<std::size_t>(in.bufferFrames) * channels);
  std::size_t at = 0;  // frame in the input
  const auto start = std::chrono::steady_clock::now();
  long long delivered = 0;
  auto& s = S();
  while (!d->stop) {
    for (int f = 0; f < in.bufferFrames; ++f) {
      std::copy_n(in.samples.begin() + static_cast<std::ptrdiff_t>(at * channels), channels,
                  buffer.begin() + static_cast<std::ptrdiff_t>(f) * channels);
      // The input can wrap inside a buffer: 3 input frames and 4-frame buffers give 0 1 2 0, then
      // 1 2 0 1.
      at = (at + 1) % frames;
    }
    {
      std::lock_guard<std::mutex> lock(s.mu_);
      for (int f = 0; f < in.bufferFrames; ++f) {
        s.latest[s.latestHead] = buffer[static_cast<std::size_t>(f) * channels];
        s.latestHead = (s.latestHead + 1) % kLatest;
      }
    }
    {
      std::lock_guard<std::mutex> lock(s.listenersMu_);
      // The count passed is samples over all channels, not frames: 1024 stereo frames give 2048.
      // Listeners run in token order, so the earliest added comes first.
      for (auto& [token, listener] : s.listeners) listener(buffer.data(), static_cast<int>(buffer.size()), channels);
    }
    delivered += in.bufferFrames;
    // Published after the ring and the listeners have the buffer, so a reader never sees a
    // position ahead of the delivery.
    d->position = delivered;
    if (in.speed > 0 && in.frequency > 0) {
      // The due time comes from the total delivered since the start, so sleep errors don't add up.
      // 1024 frames at 44100 Hz are due after about 23.2 ms at speed 1, or 11.6 ms at speed 2. The
      // wait is cut into slices of at most 2 ms so that a stop is noticed quickly.
      const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(static_cast<double>(delivered) / in.frequency / in.speed));
      while (!d->stop && std::chrono::steady_clock::now() < due)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            due - std::chrono::steady_clock::now(), std::chrono::milliseconds(2)));
    }
  }
}

// Call without mu_ held, or a Capture waiting for it would deadlock the join. A device that was
// never started has no joinable thread and passes straight through. The stop flag stays set until
// Start clears it.
void Join(const std::shared_ptr<Device>& d) {
  d->stop = true;
  if (d->thread.joinable()) d->thread.join();
}

}  // namespace

std::vector<std::string> Microphone::devices() {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu_);
  std::vector<std::string> names;
  for (auto& [n, d] : s.devices) names.push_back(n);
  return names;
}

// A replacement takes the old entry's place in the list, so the default device stays in front. The
// new device is idle until Start, even if the old one was recording.
void Microphone::SetDevice(const std::string& name, CaptureInput input) {
  auto& s = S();
  std::shared_ptr<Device> old;
  auto d = std::make_shared<Device>();
  d->input = std::move(input);
  {
    std::lock_guard<std::mutex> lock(s.mu_);
    for (auto& [n, existing] : s.devices)
      if (n == name) {
        old = existing;
        existing = d;
      }
    if (!old) s.devices.emplace_back(name, d);
  }
  if (old) Join(old);
}

void Microphone::RemoveDevices() {
  auto& s = S();
  std::vector<std::pair<std::string, std::shared_ptr<Device>>> all;
  {
    std::lock_guard<std::mutex> lock(s.mu_);
    all.swap(s.devices);
    std::fill(s.latest.begin(), s.latest.end(), 0.0f);
    s.latestHead = 0;
  }
  for (auto& [n, d] : all) Join(d);
}

std::shared_ptr<AudioClip> Microphone::Start(const std::string& deviceName, bool loop, int lengthSec, int frequency) {
  (void)loop;
  auto& s = S();
  std::shared_ptr<Device> d;
  {
    std::lock_guard<std::mutex> lock(s.mu_);
    d = Find(s, deviceName);
    if (!d) return nullptr;
  }
  // The previous capture must end first: assigning to a joinable std::thread terminates the
  // program, and clearing stop earlier could let the old thread run on.
  Join(d);
  d->stop = false;
  d->position = 0;
  d->recording = true;
  d->thread = std::thread(Capture, d);
  // Length and frequency below 1 count as 1, so the clip has at least one frame.
  const int frames = std::max(1, lengthSec) * std::max(1, frequency);
  return std::make_shared<AudioClip>("Microphone", std::max(1, frequency), std::max(1, d->input.channels), frames,
                                     std::vector<std::int16_t>(static_cast<std::size_t>(frames) *
                                                                   std::max(1, d->input.channels)));
}

void Microphone::End(const std::string& deviceName) {
  auto& s = S();
  std::shared_ptr<Device> d;
  {
    std::lock_guard<std::mutex> lock(s.mu_);
    d = Find(s, deviceName);
  }
  if (!d) return;
  Join(d);
  // Cleared after the join, so IsRecording stays true until the last buffer is out.
  d->recording = false;
}

bool Microphone::IsRecording(const std::string& deviceName) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu_);
  auto d = Find(s, deviceName);
  return d && d->recording;
}

long long Microphone::GetPosition(const std::string& deviceName) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu_);
  auto d = Find(s, deviceName);
  return d ? d->position.load() : 0;
}

std::uint64_t Microphone::AddBufferListener(BufferListener listener) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.listenersMu_);
  // Tokens start at 1 and count up, so 0 is never handed out.
  const std::uint64_t token = s.nextToken++;
  s.listeners.emplace(token, std::move(listener));
  return token;
}

void Microphone::RemoveBufferListener(std::uint64_t token) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.listenersMu_);
  s.listeners.erase(token);
}

std::vector<float> Microphone::LatestSamples(int count) {
  auto& s = S();
  // A negative count gives an empty result and a large one is capped at kLatest, so the result may
  // be shorter than asked.
  const std::size_t n = std::min<std::size_t>(count < 0 ? 0 : static_cast<std::size_t>(count), kLatest);
  std::vector<float> out(n);
  std::lock_guard<std::mutex> lock(s.mu_);
  // Steps back n places from the next write position. With the head at 5 and n = 8 it starts at
  // 16381 and reads through 16383, then 0 to 4. Adding kLatest first keeps the unsigned
  // subtraction from going below zero.
  std::size_t at = (s.latestHead + kLatest - n) % kLatest;
  for (std::size_t i = 0; i < n; ++i, at = (at + 1) % kLatest) out[i] = s.latest[at];
  return out;
}

}  // namespace platform
