// A streaming decompressor for the response codings "gzip"/"x-gzip" and "deflate". For
// "deflate" both forms in use are read: the raw stream of RFC 1951 and the zlib-wrapped form of
// RFC 1950, told apart by the first two bytes.
//
// Use: Feed() hands it the next input range (kept by pointer until consumed), Read() produces up
// to `capacity` bytes and answers how many; 0 with NeedsInput() means "feed more".
// Failure: corrupt data raises Core::IOError("Decompress error:" + zlib's message); output past
// kMaxOutput in total raises IOError too, so a small body cannot expand without bound.
// Thread-safety: none; one owner at a time. Owns its zlib state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace Core {

class HTTPInflater {
 public:
  static constexpr int64_t kMaxOutput = 0x7FFFFFFF;

  enum class Kind { Gzip, Deflate };

  // Null for a coding that is neither gzip nor deflate (compared ignoring case).
  static std::unique_ptr<HTTPInflater> ForCoding(std::string_view coding);

  explicit HTTPInflater(Kind kind);
  ~HTTPInflater();
  HTTPInflater(const HTTPInflater&) = delete;
  HTTPInflater& operator=(const HTTPInflater&) = delete;

  void Feed(const uint8_t* data, size_t size);
  size_t Read(uint8_t* out, size_t capacity);
  bool NeedsInput() const;
  // The compressed stream has ended; later input is ignored.
  bool Finished() const { return finished_; }
  int64_t TotalOut() const { return total_out_; }

 private:
  struct State;
  void Start();

  // constant after construction
  const Kind kind_;
  // state
  std::unique_ptr<State> z_;
  bool started_ = false;
  bool finished_ = false;
  int64_t total_out_ = 0;
};

}  // namespace Core
