/*
 * Turns fed ranges of compressed bytes into plain output through one zlib stream. Feed records a
 * range and, for deflate, first holds back two bytes from which Start picks the stream's form;
 * Read gives zlib those two bytes and then the range. One range is recorded at a time, so the
 * caller must read until the range is used up before it feeds the next, and must keep its memory
 * valid until then.
 */
#include "net/http/http_inflater.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/errors.h"
#include "net/http/http_headers.h"

namespace Core {

struct HTTPInflater::State {
  z_stream s{};
  bool init = false;
  const uint8_t* in = nullptr;  // the fed range not yet handed to zlib
  size_t in_size = 0;
  uint8_t head[2] = {0, 0};     // bytes held back while a deflate stream's form is unknown
  size_t head_size = 0;
  bool head_given = false;
};

std::unique_ptr<HTTPInflater> HTTPInflater::ForCoding(std::string_view coding) {
  if (EqualsIgnoreCase(coding, "gzip") || EqualsIgnoreCase(coding, "x-gzip"))
    return std::make_unique<HTTPInflater>(Kind::Gzip);
  if (EqualsIgnoreCase(coding, "deflate")) return std::make_unique<HTTPInflater>(Kind::Deflate);
  return nullptr;
}

HTTPInflater::HTTPInflater(Kind kind) : kind_(kind), z_(std::make_unique<State>()) {}

HTTPInflater::~HTTPInflater() {
  // inflateEnd belongs to a successful inflateInit2, so a stream that never started is left alone.
  if (z_->init) inflateEnd(&z_->s);
}

void HTTPInflater::Feed(const uint8_t* data, size_t size) {
  if (finished_ || size == 0) return;
  if (!started_ && kind_ == Kind::Deflate) {
    // The first two bytes decide between the raw and the zlib-wrapped form.
    while (size > 0 && z_->head_size < 2) {
      z_->head[z_->head_size++] = *data++;
      --size;
    }
    // A single byte cannot settle the form: started_ stays false, Read answers 0 and NeedsInput
    // stays true until the second one comes.
    if (z_->head_size < 2) return;
  }
  z_->in = data;
  z_->in_size = size;
  if (!started_) Start();
}

void HTTPInflater::Start() {
  int bits = 31;  // gzip
  if (kind_ == Kind::Deflate) {
    unsigned cmf = z_->head[0], flg = z_->head[1];
    // Example: 0x78 0x9C has method 8, window field 7 and 0x789C = 30876 = 31 * 996, so it counts
    // as zlib-wrapped; a pair failing one test is read as raw.
    bool zlib_wrapped = (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
    bits = zlib_wrapped ? 15 : -15;
  }
  if (inflateInit2(&z_->s, bits) != Z_OK) throw IOError("Decompress error:init");
  z_->init = true;
  started_ = true;
}

bool HTTPInflater::NeedsInput() const {
  if (finished_) return false;
  if (!started_) return true;
  return z_->in_size == 0 && z_->s.avail_in == 0 && (z_->head_given || kind_ == Kind::Gzip);
}

size_t HTTPInflater::Read(uint8_t* out, size_t capacity) {
  if (finished_ || !started_ || capacity == 0) return 0;
  size_t produced = 0;
  while (produced < capacity && !finished_) {
    if (z_->s.avail_in == 0) {
      if (kind_ == Kind::Deflate && !z_->head_given) {
        z_->s.next_in = z_->head;
        z_->s.avail_in = 2;
        z_->head_given = true;
      } else if (z_->in_size > 0) {
        // zlib counts its input in a uInt, so a longer range is handed over in slices of 1 GiB.
        size_t take = std::min<size_t>(z_->in_size, 1u << 30);
        z_->s.next_in = const_cast<Bytef*>(z_->in);
        z_->s.avail_in = static_cast<uInt>(take);
        z_->in += take;
        z_->in_size -= take;
      } else {
        break;
      }
    }
    size_t room = std::min<size_t>(capacity - produced, 1u << 30);
    z_->s.next_out = out + produced;
    z_->s.avail_out = static_cast<uInt>(room);
    int rc = inflate(&z_->s, Z_NO_FLUSH);
    size_t got = room - z_->s.avail_out;
    produced += got;
    total_out_ += static_cast<int64_t>(got);
    if (total_out_ > kMaxOutput) throw IOError("Decompress error:output too large");
    if (rc == Z_STREAM_END) {
      finished_ = true;
      z_->in_size = 0;
      z_->s.avail_in = 0;
      break;
    }
    if (rc == Z_BUF_ERROR) {
      if (z_->s.avail_in == 0) continue;  // wants more input
      break;                              // wants more room
    }
    if (rc != Z_OK) throw IOError(std::string("Decompress error:") + (z_->s.msg ? z_->s.msg : "corrupt data"));
  }
  return produced;
}

}  // namespace Core
