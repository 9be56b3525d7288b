/*
 * Holds the process-wide queue of MIDI words and turns Standard MIDI Files into timed messages
 * that feed it. Parse checks the header, has ReadTrack collect each track's events by tick, sorts
 * them together and converts ticks to seconds through the tempo changes. The player walks that
 * sorted list with next_, building a word from each message and enqueuing it, from the caller or
 * from its own thread. Parse errors travel back as a false result with the text in the error
 * string.
 */
#include "platform/media/midi_input.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>

namespace platform {

namespace {

struct Queue {
  std::mutex mu_;
  // Words words[head..] are queued; a drain hands the whole vector over by a swap.
  std::vector<std::uint64_t> words;  // guarded by mu_
  // Dequeue advances this index instead of erasing from the front, so taking one word moves no
  // others.
  std::size_t head = 0;              // guarded by mu_
  std::size_t dropped = 0;           // guarded by mu_
};

Queue& Q() {
  static Queue q;
  return q;
}

// A bounded reader over one chunk's bytes: every read checks what is left.
struct Reader {
  const std::uint8_t* p;
  std::size_t left;
  bool Byte(std::uint8_t& b) {
    if (left == 0) return false;
    b = *p++;
    --left;
    return true;
  }
  // The length is compared as 64 bits before the pointer moves, so a huge length from the file
  // can't wrap; on failure nothing is consumed.
  bool Skip(std::uint64_t n) {
    if (n > left) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
    return true;
  }
  // A variable-length quantity of at most four bytes.
  bool Varlen(std::uint32_t& v) {
    // Each byte adds seven bits, high bits first, and a set top bit means another follows: 0x81
    // 0x48 gives 1 * 128 + 72 = 200. A fourth byte that still has its top bit set is refused,
    // which limits the value to 28 bits.
    v = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b;
      if (!Byte(b)) return false;
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
};

// Reads n big-endian bytes, at most 4, without a bounds check, so the caller must know they are
// there. The bytes 07 A1 20 give 500000.
std::uint32_t Be(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Either a tempo change, using microsPerQuarter, or a channel message, using event. Both kinds
// share one list so that sorting puts each tempo change in its place among the messages.
struct TrackEvent {
  std::uint64_t tick;
  int track;
  std::size_t order;
  bool tempo;
  std::uint32_t microsPerQuarter;
  MidiFileEvent event;
};

// The reader is a copy limited to this track's bytes, so the caller's own position doesn't move.
// The error returns use the comma operator: they assign the text, then yield false. Running out of
// bytes between events ends the track normally, with or without an end-of-track event.
bool ReadTrack(Reader r, int track, std::vector<TrackEvent>& out, std::string& error) {
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  std::size_t order = 0;
  while (r.left > 0) {
    std::uint32_t delta;
    if (!r.Varlen(delta)) return error = "MIDI file: bad delta time in track " + std::to_string(track), false;
    tick += delta;
    std::uint8_t status;
    if (!r.Byte(status)) return error = "MIDI file: track " + std::to_string(track) + " ends inside an event", false;
    std::uint8_t first = 0;
    bool haveFirst = false;
    // After 90 3C 40, a delta followed by 3E 40 is another 0x90 message: 3E is kept as its first
    // data byte and the status comes from running.
    if (status < 0x80) {  // running status: this byte is the first data byte
      if (running == 0) return error = "MIDI file: data byte without a status in track " + std::to_string(track), false;
      first = status;
      haveFirst = true;
      status = running;
    }
    if (status == 0xFF) {
      std::uint8_t type;
      std::uint32_t len;
      if (!r.Byte(type) || !r.Varlen(len) || len > r.left)
        return error = "MIDI file: meta event past the end of track " + std::to_string(track), false;
      // The length was checked above, so three bytes are there to read. Be doesn't advance the
      // reader; the Skip below passes over the body of this and every other meta event.
      if (type == 0x51 && len == 3)
        out.push_back({tick, track, order++, true, Be(r.p, 3), {}});
      r.Skip(len);
      if (type == 0x2F) break;  // end of track
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      std::uint32_t len;
      if (!r.Varlen(len) || !r.Skip(len))
        return error = "MIDI file: sysex past the end of track " + std::to_string(track), false;
      // A sysex ends running status, so the next event must bring its own status byte.
      running = 0;
      continue;
    }
    if (status >= 0xF0) return error = "MIDI file: unexpected status in track " + std::to_string(track), false;
    running = status;
    // Statuses 0xC0 to 0xDF carry one data byte, the other channel messages two; for 0xC5 the high
    // nibble is 0xC, so one is read and d2 stays 0.
    const int size = (status >> 4) == 0xC || (status >> 4) == 0xD ? 1 : 2;
    std::uint8_t d1 = first, d2 = 0;
    if (!haveFirst && !r.Byte(d1)) return error = "MIDI file: track " + std::to_string(track) + " ends inside an event", false;
    if (size == 2 && !r.Byte(d2)) return error = "MIDI file: track " + std::to_string(track) + " ends inside an event", false;
    if (d1 >= 0x80 || d2 >= 0x80) return error = "MIDI file: status byte inside an event in track " + std::to_string(track), false;
    // The seconds stay 0 here, because tempo changes in other tracks may still affect them; Parse
    // fills them in after the merge.
    out.push_back({tick, track, order++, false, 0, {0, status, d1, d2}});
  }
  return true;
}

}  // namespace

std::uint64_t MidiInput::Dequeue() {
  auto& q = Q();
  std::lock_guard<std::mutex> lock(q.mu_);
  if (q.head >= q.words.size()) return 0;
  const std::uint64_t w = q.words[q.head++];
  if (q.head == q.words.size()) {
    q.words.clear();
    q.head = 0;
  }
  return w;
}

std::size_t MidiInput::DequeueAll(std::vector<std::uint64_t>& out) {
  auto& q = Q();
  std::lock_guard<std::mutex> lock(q.mu_);
  const std::size_t n = q.words.size() - q.head;
  // With no words already taken and an empty out, the vectors trade buffers instead of copying.
  // Otherwise only the words from head on are appended: with three stored and head at 1, the last
  // two.
  if (out.empty() && q.head == 0) {
    out.swap(q.words);  // the caller's spent buffer becomes the queue's
  } else {
    out.insert(out.end(), q.words.begin() + static_cast<std::ptrdiff_t>(q.head), q.words.end());
  }
  q.words.clear();
  q.head = 0;
  return n;
}

void MidiInput::Enqueue(std::uint64_t word) {
  auto& q = Q();
  std::lock_guard<std::mutex> lock(q.mu_);
  // The limit counts words still waiting, not those already taken. When it is reached the new word
  // is lost and the older ones stay.
  if (q.words.size() - q.head >= kCapacity) {
    ++q.dropped;
    return;
  }
  q.words.push_back(word);
}

std::size_t MidiInput::pending() {
  auto& q = Q();
  std::lock_guard<std::mutex> lock(q.mu_);
  return q.words.size() - q.head;
}

std::size_t MidiInput::dropped() {
  auto& q = Q();
  std::lock_guard<std::mutex> lock(q.mu_);
  return q.dropped;
}

void MidiInput::Clear() {
  auto& q = Q();
  std::lock_guard<std::mutex> lock(q.mu_);
  q.words.clear();
  q.head = 0;
  q.dropped = 0;
}

bool MidiFile::Read(const std::string& path, std::vector<MidiFileEvent>& events, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return error = "MIDI file '" + path + "': cannot open", false;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!Parse(bytes.data(), bytes.size(), events, error)) return error = "'" + path + "': " + error, false;
  return true;
}

bool MidiFile::Parse(const std::uint8_t* data, std::size_t size, std::vector<MidiFileEvent>& events,
                     std::string& error) {
  events.clear();
  error.clear();
  // Null data counts as zero bytes and so fails the header check.
  Reader r{data, data ? size : 0};
  // 14 is the 8-byte chunk head plus the 6 header bytes read below; testing it first keeps the Be
  // calls inside the data. A longer header is accepted and its extra bytes are skipped.
  if (r.left < 14 || Be(r.p, 4) != 0x4D546864 /* MThd */ || Be(r.p + 4, 4) < 6)
    return error = "MIDI file: no header chunk", false;
  const std::uint32_t headerLen = Be(r.p + 4, 4);
  const std::uint32_t format = Be(r.p + 8, 2);
  const std::uint32_t tracks = Be(r.p + 10, 2);
  const std::uint32_t division = Be(r.p + 12, 2);
  if (format > 1) return error = "MIDI file: format " + std::to_string(format) + " is not played", false;
  // A zero division must be refused here, since the tick length below divides by it.
  if (division & 0x8000 || division == 0) return error = "MIDI file: SMPTE or zero time division", false;
  if (!r.Skip(8ull + headerLen)) return error = "MIDI file: header past the end", false;

  std::vector<TrackEvent> all;
  for (std::uint32_t t = 0; t < tracks; ++t) {
    if (r.left < 8) return error = "MIDI file: " + std::to_string(tracks) + " tracks announced, " + std::to_string(t) + " found", false;
    const std::uint32_t id = Be(r.p, 4);
    const std::uint32_t len = Be(r.p + 4, 4);
    r.Skip(8);
    if (len > r.left) return error = "MIDI file: track " + std::to_string(t) + " past the end", false;
    if (id == 0x4D54726B /* MTrk */) {
      if (!ReadTrack(Reader{r.p, len}, static_cast<int>(t), all, error)) return false;
    } else {
      // At t = 0 the unsigned counter wraps and the loop's ++t brings it back to 0. The loop still
      // ends, because each pass consumes at least the 8-byte chunk head.
      --t;  // an unknown chunk is skipped and does not count as a track
    }
    r.Skip(len);
  }
  // At equal ticks the lower track goes first, so a tempo change in track 0 applies before later
  // tracks' messages at that tick. Stability keeps the file order within a track.
  std::stable_sort(all.begin(), all.end(), [](const TrackEvent& a, const TrackEvent& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    return a.track < b.track;
  });
  // Ticks to seconds through the tempo map (120 beats per minute until the first tempo event).
  double seconds = 0;
  std::uint64_t lastTick = 0;
  double secondsPerTick = 0.5 / division;
  for (const auto& e : all) {
    // Ticks up to an event are timed at the old tempo, and only then does a tempo event change the
    // rate. With division 480 and a change to 1000000 microseconds at tick 480, a message at tick
    // 960 falls at 0.5 + 1.0 = 1.5 s.
    seconds += static_cast<double>(e.tick - lastTick) * secondsPerTick;
    lastTick = e.tick;
    if (e.tempo) {
      secondsPerTick = e.microsPerQuarter / 1e6 / division;
      continue;
    }
    MidiFileEvent out = e.event;
    out.seconds = seconds;
    events.push_back(out);
  }
  return true;
}

// The events must be in time order, as Parse leaves them, since playback stops or waits at the
// first one not yet due.
MidiFilePlayer::MidiFilePlayer(std::vector<MidiFileEvent> events, std::uint32_t device)
    : events_(std::move(events)), device_(device) {}

// Don't call this while the player's thread runs, as both advance next_. A message exactly at the
// given time is sent.
std::size_t MidiFilePlayer::EnqueueUntil(double seconds) {
  std::size_t n = 0;
  while (next_ < events_.size() && events_[next_].seconds <= seconds) {
    const auto& e = events_[next_++];
    MidiInput::Enqueue(MidiInput::Word(e.status, e.data1, e.data2, device_));
    ++n;
  }
  if (next_ == events_.size()) finished_ = true;
  return n;
}

void MidiFilePlayer::Start(double speed) {
  // Ends any earlier run first: its thread must be joined before thread_ is assigned again, and it
  // has to be done with next_.
  Stop();
  stop_ = false;
  finished_ = next_ == events_.size();
  thread_ = std::thread([this, speed] {
    const auto start = std::chrono::steady_clock::now();
    // Times count from the first unsent message, which goes out at once. With messages left at 2.0
    // and 3.0 s and speed 2, they are due 0 and 0.5 s after the start.
    const double offset = next_ < events_.size() ? events_[next_].seconds : 0;
    while (!stop_ && next_ < events_.size()) {
      if (speed > 0) {
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>((events_[next_].seconds - offset) / speed));
        if (std::chrono::steady_clock::now() < due) {
          std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
              due - std::chrono::steady_clock::now(), std::chrono::milliseconds(5)));
          // Sleeps last at most 5 ms, then the loop checks stop_ again, so Stop doesn't have to
          // wait out a long pause in the music.
          continue;
        }
      }
      const auto& e = events_[next_++];
      MidiInput::Enqueue(MidiInput::Word(e.status, e.data1, e.data2, device_));
    }
    // Stays false when a stop cut the run short with messages left.
    finished_ = next_ == events_.size();
  });
}

// Does nothing more than set the flag if no thread runs. next_ is kept, so a later Start or
// EnqueueUntil goes on with the first unsent message.
void MidiFilePlayer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace platform
