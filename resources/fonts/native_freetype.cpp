/*
 * Implements the rasteriser interface on FreeType. A context holds one face together with the
 * stream record, read callback, block cache and bitmap it uses, and its address is the handle
 * callers pass back. OpenFace must succeed before glyphs can be had; FreeType pulls file data
 * through ReadThunk, which serves small reads from cached blocks and large ones straight from the
 * callback. Render sets the size, loads, optionally slants and rasterises a glyph, then copies it
 * into the context's bitmap as one byte per pixel.
 */
#include "resources/fonts/native_freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace platform {

namespace {

// 16 MiB at one byte per pixel, so a 4096 x 4096 bitmap just fits.
constexpr std::size_t kMaxBitmapBytes = 16u << 20;
// FreeType reads a face in many small pieces (a glyph's outline, its metrics, its location);
// a few cached blocks per face turn those into a handful of callback reads.
constexpr unsigned long kBlock = 16 * 1024;
constexpr std::size_t kBlocks = 8;

struct Block {
  unsigned long index = 0;
  std::uint64_t lastUse = 0;
  std::vector<std::uint8_t> bytes;  // empty: unused slot
};

// FreeType keeps the address of `stream`, and its descriptor points back at the context, so a
// context must not move while its face is open; the unique_ptr in the map keeps its address fixed.
struct Context {
  FT_Face face = nullptr;
  FT_StreamRec stream{};
  FreeTypeReadCallback read = nullptr;
  std::int32_t pixelSize = 0;
  std::vector<std::uint8_t> bitmap;
  Block blocks[kBlocks];
  std::uint64_t uses = 0;
};

// Bytes delivered by the callback for [offset, offset + count), read until the end or a failure.
unsigned long ReadDirect(Context& c, unsigned long offset, unsigned char* buffer,
                         unsigned long count) {
  unsigned long done = 0;
  while (done < count) {
    // The callback may deliver less than asked, so the loop asks for the rest; the clamp below
    // keeps an answer larger than the request from carrying `done` past `count`.
    std::int32_t got = c.read(&c, static_cast<std::int32_t>(offset + done), buffer + done,
                              static_cast<std::int32_t>(count - done));
    if (got <= 0) break;
    done += std::min<unsigned long>(static_cast<unsigned long>(got), count - done);
  }
  return done;
}

// Returns the cached block, or reads it into the slot used longest ago; unused slots have lastUse
// 0 and so go first. The caller must keep index * kBlock below the stream size, or the length
// subtraction would wrap.
const Block* LoadBlock(Context& c, unsigned long index) {
  Block* victim = &c.blocks[0];
  for (Block& b : c.blocks) {
    if (!b.bytes.empty() && b.index == index) {
      b.lastUse = ++c.uses;
      return &b;
    }
    if (b.lastUse < victim->lastUse) victim = &b;
  }
  const unsigned long start = index * kBlock;
  const unsigned long length = std::min<unsigned long>(kBlock, c.stream.size - start);
  victim->bytes.resize(length);
  // The second resize trims the block to the bytes that arrived. A read that delivers none leaves
  // the slot empty, and an empty slot never matches, whatever its old index.
  victim->bytes.resize(ReadDirect(c, start, victim->bytes.data(), length));
  if (victim->bytes.empty()) return nullptr;
  victim->index = index;
  victim->lastUse = ++c.uses;
  return victim;
}

// FreeType calls this with count 0 to seek (0 = success), otherwise to read.
unsigned long ReadThunk(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                        unsigned long count) {
  auto* c = static_cast<Context*>(stream->descriptor.pointer);
  if (count == 0) return offset <= stream->size ? 0 : 1;
  if (c == nullptr || c->read == nullptr || buffer == nullptr || offset >= stream->size) return 0;
  const unsigned long want = std::min<unsigned long>(count, stream->size - offset);
  if (want >= kBlock) return ReadDirect(*c, offset, buffer, want);
  unsigned long done = 0;
  // With 16384-byte blocks, 100 bytes at offset 16350 take 34 from block 0 and 66 from block 1. A
  // block cut short by a failed read ends the loop early, and FreeType gets the smaller count.
  while (done < want) {
    const unsigned long pos = offset + done;
    const Block* b = LoadBlock(*c, pos / kBlock);
    const unsigned long inBlock = pos % kBlock;
    if (b == nullptr || inBlock >= b->bytes.size()) break;
    const unsigned long n = std::min<unsigned long>(want - done, b->bytes.size() - inBlock);
    std::memcpy(buffer + done, b->bytes.data() + inBlock, n);
    done += n;
  }
  return done;
}

class NativeFreeType final : public FreeTypeLibrary {
 public:
  NativeFreeType() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~NativeFreeType() override {
    for (auto& [key, c] : contexts_) Close(*c);
    contexts_.clear();
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }

  void* CreateContext() override {
    if (library_ == nullptr) return nullptr;
    auto c = std::make_unique<Context>();
    void* key = c.get();
    contexts_.emplace(key, std::move(c));
    return key;
  }

  void* OpenFace(void* context, std::int32_t fileSize, FreeTypeReadCallback read) override {
    Context* c = Find(context);
    if (c == nullptr || read == nullptr || fileSize <= 0) return nullptr;
    // The old face is closed before its stream record is overwritten, and the cache is emptied
    // because blocks of a former file must not answer for the new one.
    Close(*c);
    for (Block& b : c->blocks) b = Block{};
    c->read = read;
    c->stream = FT_StreamRec{};
    c->stream.size = static_cast<unsigned long>(fileSize);
    c->stream.descriptor.pointer = c;
    c->stream.read = &ReadThunk;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &c->stream;
    if (FT_Open_Face(library_, &args, 0, &c->face) != 0) {
      c->face = nullptr;
      return nullptr;
    }
    return context;
  }

  std::int32_t GetCharIndex(void* context, std::int32_t code) override {
    Context* c = Find(context);
    if (c == nullptr || c->face == nullptr || code < 0) return 0;
    return static_cast<std::int32_t>(FT_Get_Char_Index(c->face, static_cast<FT_ULong>(code)));
  }

  const std::uint8_t* GetGlyph(void* context, std::int32_t code, FreeTypeGlyph& glyph,
                               std::int32_t fontSize, std::int32_t, std::int32_t italic) override {
    std::int32_t index = GetCharIndex(context, code);
    if (index == 0) return nullptr;
    glyph.code = code;
    // A nonzero index proves that the context and its face exist, so Find cannot return null here.
    return Render(*Find(context), index, glyph, fontSize, italic != 0);
  }

  const std::uint8_t* GetGlyphByIndex(void* context, std::int32_t index, FreeTypeGlyph& glyph,
                                      std::int32_t fontSize, std::int32_t,
                                      std::int32_t italic) override {
    Context* c = Find(context);
    if (c == nullptr || c->face == nullptr || index <= 0) return nullptr;
    return Render(*c, index, glyph, fontSize, italic != 0);
  }

  void DestroyContext(void* context) override {
    auto it = contexts_.find(context);
    if (it == contexts_.end()) return;
    Close(*it->second);
    contexts_.erase(it);
  }

 private:
  Context* Find(void* context) {
    auto it = contexts_.find(context);
    return it == contexts_.end() ? nullptr : it->second.get();
  }

  static void Close(Context& c) {
    if (c.face != nullptr) FT_Done_Face(c.face);
    c.face = nullptr;
    c.pixelSize = 0;
  }

  // Whether the pixel box the outline renders into stays within kMaxBitmapBytes.
  static bool OutlineFits(const FT_Outline& outline) {
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    // Outline coordinates are in 1/64 pixel: the low edge rounds down and the high edge up. A box
    // from -10 to 130 spans pixels -1 to 3, a width of 4.
    const std::int64_t w = ((static_cast<std::int64_t>(box.xMax) + 63) >> 6) - (static_cast<std::int64_t>(box.xMin) >> 6);
    const std::int64_t h = ((static_cast<std::int64_t>(box.yMax) + 63) >> 6) - (static_cast<std::int64_t>(box.yMin) >> 6);
    if (w < 0 || h < 0) return false;
    return h == 0 || w <= static_cast<std::int64_t>(kMaxBitmapBytes) / h;
  }

  // The returned pointer leads into the context's bitmap and holds until the next successful
  // Render for that context or until the context is destroyed. A null return leaves the metrics in
  // `glyph` untouched.
  const std::uint8_t* Render(Context& c, std::int32_t index, FreeTypeGlyph& glyph,
                             std::int32_t fontSize, bool slanted) {
    if (fontSize <= 0 || index >= c.face->num_glyphs) return nullptr;
    if (c.pixelSize != fontSize) {
      if (FT_Set_Pixel_Sizes(c.face, 0, static_cast<FT_UInt>(fontSize)) != 0) return nullptr;
      c.pixelSize = fontSize;
    }
    if (FT_Load_Glyph(c.face, static_cast<FT_UInt>(index), FT_LOAD_DEFAULT) != 0) return nullptr;
    FT_GlyphSlot slot = c.face->glyph;
    // A glyph loaded as an embedded bitmap has no outline to slant, and it skips the rendering
    // step below too.
    if (slanted && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Oblique(slot);
    // FreeType sizes the bitmap from the outline and allocates it before answering: a hostile
    // font would have it allocate hundreds of MiB for one glyph. The box is checked first.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && !OutlineFits(slot->outline)) return nullptr;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
      return nullptr;
    const FT_Bitmap& bm = slot->bitmap;
    const std::size_t w = bm.width, h = bm.rows;
    if (h != 0 && w > kMaxBitmapBytes / h) return nullptr;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.pixel_mode != FT_PIXEL_MODE_MONO && w * h != 0)
      return nullptr;
    // A blank glyph such as a space still gets one byte, so its result cannot be mistaken for the
    // null that means failure.
    c.bitmap.assign(std::max<std::size_t>(1, w * h), 0);
    if (w * h != 0) {
      const long pitch = bm.pitch;
      const unsigned char* row = bm.buffer;
      if (pitch < 0) row -= pitch * static_cast<long>(h - 1);  // upward flow: find the top row
      for (std::size_t r = 0; r < h; ++r, row += pitch) {
        std::uint8_t* dst = c.bitmap.data() + r * w;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
          std::memcpy(dst, row, w);
        } else {
          // Eight pixels share a byte, leftmost in the high bit: x = 10 tests 0x20 in row[1].
          for (std::size_t x = 0; x < w; ++x) dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
      }
    }
    glyph.width = static_cast<std::int32_t>(w);
    glyph.height = static_cast<std::int32_t>(h);
    glyph.bearing = slot->bitmap_left;
    // The advance is in 1/64 pixel too and rounds to the nearest: 608 is 9.5 pixels and gives 10.
    glyph.advance = static_cast<std::int32_t>(std::lround(static_cast<double>(slot->advance.x) / 64.0));
    glyph.minX = slot->bitmap_left;
    glyph.maxX = slot->bitmap_left + glyph.width;
    glyph.maxY = slot->bitmap_top;
    // Vertical bounds count upwards from the baseline: a top of 12 and a height of 15 put minY at
    // -3.
    glyph.minY = slot->bitmap_top - glyph.height;
    return c.bitmap.data();
  }

  FT_Library library_ = nullptr;
  std::map<void*, std::unique_ptr<Context>> contexts_;
};

}  // namespace

std::unique_ptr<FreeTypeLibrary> CreateNativeFreeType() {
  return std::make_unique<NativeFreeType>();
}

}  // namespace platform
