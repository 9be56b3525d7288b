// The engine's MIDI input: the native queue of received messages, one 64-bit word per message
// (device in bits 0-31, status byte in 32-39, first data byte in 40-47, second in 48-55; bits
// 56-63 unused), and the headless feeder that fills it by playing a Standard MIDI File.
//
// MidiInput: Dequeue answers the oldest word and removes it, or 0 when the queue is empty. The
// queue keeps at most kCapacity words; an Enqueue past that drops the word and counts it in
// dropped(). Words are not checked here: the reader decides what a word means.
//
// MidiFile::Read parses formats 0 and 1 (running status, sysex and meta events, the tempo map;
// SMPTE time divisions are refused) into channel messages with their times in seconds, merged
// across tracks in time order (ties in file order). A file that is not a MIDI file, or that ends
// inside a chunk, an event or a length, answers false with `error` set to one line; nothing is
// read past the file's bytes.
//
// MidiFilePlayer: enqueues a read file's messages as words, either up to a time on the calling
// thread (EnqueueUntil, deterministic) or on its own thread at `speed` x real time (Start; speed
// 0 as fast as it can), which is how a device fills the queue while the main thread drains it.
//
// Thread-safety: MidiInput's calls may be made from any thread (one mutex, guarded by mu_ inside
// the queue). A MidiFilePlayer belongs to one owner thread; its own thread only enqueues.
// Ownership: the player owns its thread and joins it in Stop and in its destructor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class MidiInput {
 public:
  static constexpr std::size_t kCapacity = 1 << 16;
  MidiInput() = delete;

  static std::uint64_t Dequeue();
  // Moves every queued word, oldest first, to the end of `out` under one lock; answers how many.
  static std::size_t DequeueAll(std::vector<std::uint64_t>& out);
  static void Enqueue(std::uint64_t word);
  // The word of one message on `device`.
  static std::uint64_t Word(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint32_t device = 0) {
    return device | (std::uint64_t{status} << 32) | (std::uint64_t{data1} << 40) | (std::uint64_t{data2} << 48);
  }
  static std::size_t pending();
  static std::size_t dropped();
  static void Clear();  // empties the queue and the drop count
};

struct MidiFileEvent {
  double seconds = 0;
  std::uint8_t status = 0;  // 0x80..0xEF
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;   // 0 for the one-byte messages (program change, channel pressure)
};

class MidiFile {
 public:
  MidiFile() = delete;
  static bool Read(const std::string& path, std::vector<MidiFileEvent>& events, std::string& error);
  static bool Parse(const std::uint8_t* data, std::size_t size, std::vector<MidiFileEvent>& events,
                    std::string& error);
};

class MidiFilePlayer {
 public:
  explicit MidiFilePlayer(std::vector<MidiFileEvent> events, std::uint32_t device = 0);
  ~MidiFilePlayer() { Stop(); }
  MidiFilePlayer(const MidiFilePlayer&) = delete;
  MidiFilePlayer& operator=(const MidiFilePlayer&) = delete;

  // Enqueues every message not yet sent whose time is at most `seconds`; answers how many.
  std::size_t EnqueueUntil(double seconds);
  // Plays the rest on a thread of its own; `speed` 0 sends without waiting.
  void Start(double speed);
  void Stop();             // stops and joins the thread
  bool finished() const { return finished_.load(); }
  std::size_t size() const { return events_.size(); }

 private:
  std::vector<MidiFileEvent> events_;
  std::uint32_t device_;
  std::size_t next_ = 0;  // the owner's, or the thread's while it runs
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace platform
