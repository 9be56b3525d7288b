/*
 * Computes glyph bitmaps by arithmetic instead of drawing outlines, so tests can predict each
 * byte. A context is created, OpenFace fills its code list through the read callback, and both
 * glyph calls end in Render, which writes into the context's bitmap and returns a pointer to it.
 * Render requests and callback reads are recorded along the way for tests to inspect.
 */
#include "platform/media/freetype_fake.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
// Eight bytes without a terminating zero, so it is compared by length and not as a string.
constexpr char kMagic[8] = {'F', 'A', 'K', 'E', 'F', 'O', 'N', 'T'};
constexpr std::int32_t kChunk = 4096;

std::uint32_t ReadLE32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
}  // namespace

struct FakeFreeType::Context {
  bool open = false;
  std::vector<std::uint32_t> codes;  // glyph index i + 1 renders codes[i]
  // Reused by each render, so a returned pointer holds only until the next render on this context
  // or its destruction.
  std::vector<std::uint8_t> bitmap;  // the last rendered glyph's pixels
};

FakeFreeType::FakeFreeType() = default;
FakeFreeType::~FakeFreeType() = default;

void* FakeFreeType::CreateContext() {
  if (failCreate_) return nullptr;
  auto c = std::make_unique<Context>();
  // The address serves as both handle and map key; it is taken here because `c` is empty after the
  // move.
  void* key = c.get();
  contexts_.emplace(key, std::move(c));
  return key;
}

FakeFreeType::Context* FakeFreeType::Find(void* context) {
  // Handles are looked up and not dereferenced, so a null or unknown one simply finds nothing.
  auto it = contexts_.find(context);
  return it == contexts_.end() ? nullptr : it->second.get();
}

void* FakeFreeType::OpenFace(void* context, std::int32_t fileSize, FreeTypeReadCallback read) {
  Context* c = Find(context);
  // 12 bytes are the signature and the count, the smallest file possible.
  if (c == nullptr || read == nullptr || fileSize < 12) return nullptr;
  std::uint8_t head[12];
  ++reads_;
  if (read(context, 0, head, 12) != 12 || std::memcmp(head, kMagic, 8) != 0) return nullptr;
  std::uint32_t count = ReadLE32(head + 8);
  // Dividing the file's room avoids the overflow that count * 4 could have. A 20-byte file has
  // room for (20 - 12) / 4 = 2 codes; bytes left over are accepted.
  if (count > static_cast<std::uint32_t>(fileSize - 12) / 4) return nullptr;
  std::vector<std::uint8_t> body(static_cast<std::size_t>(count) * 4);
  std::int32_t done = 0;
  const std::int32_t total = static_cast<std::int32_t>(body.size());
  while (done < total) {
    // 2500 codes are 10000 bytes, read as 4096, 4096 and 1808 when the callback delivers in full.
    std::int32_t want = std::min(kChunk, total - done);
    ++reads_;
    std::int32_t got = read(context, 12 + done, body.data() + done, want);
    // No progress would loop forever, and more than was asked would push `done` past the buffer. A
    // smaller positive read is fine: the loop asks for the rest.
    if (got <= 0 || got > want) return nullptr;
    done += got;
  }
  // The context changes only once the whole file is read, so a failed open leaves it as it was.
  c->codes.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) c->codes[i] = ReadLE32(body.data() + 4 * i);
  c->open = true;
  return context;
}

std::int32_t FakeFreeType::GetCharIndex(void* context, std::int32_t code) {
  Context* c = Find(context);
  if (c == nullptr || !c->open) return 0;
  auto it = std::find(c->codes.begin(), c->codes.end(), static_cast<std::uint32_t>(code));
  // The first match wins when a code is listed twice. Adding 1 keeps 0 free to mean no glyph.
  return it == c->codes.end() ? 0 : static_cast<std::int32_t>(it - c->codes.begin()) + 1;
}

std::int32_t FakeFreeType::Width(std::int32_t k, std::int32_t s) {
  // Glyph 4 at size 16 is 8 + 1 = 9 wide; the minimum of 1 keeps tiny sizes from being empty.
  return std::max(1, s / 2 + k % 3);
}
std::int32_t FakeFreeType::Height(std::int32_t k, std::int32_t s) {
  // Glyph 4 at size 16 is 14 + 0 = 14 high.
  return std::max(1, s - 2 + k % 2);
}
std::uint8_t FakeFreeType::Pixel(std::int32_t k, std::int32_t s, std::int32_t r, std::int32_t col,
                                 bool slanted) {
  // Glyph 1 at size 16 starts with 131 + 16 = 147, or 198 when slanted.
  std::uint8_t v = static_cast<std::uint8_t>((k * 131 + r * 17 + col * 29 + s) & 0xFF);
  return slanted ? static_cast<std::uint8_t>(v ^ 0x55) : v;
}

const std::uint8_t* FakeFreeType::Render(Context& c, std::int32_t code, std::int32_t k,
                                         FreeTypeGlyph& g, std::int32_t s, bool slanted) {
  if (s <= 0) return nullptr;
  if (code == 32) {
    g.width = g.height = 0;
    g.bearing = g.minX = g.maxX = 0;
    g.minY = g.maxY = 0;
    g.advance = std::max(1, s / 4);
    c.bitmap.assign(1, 0);  // a valid pointer without pixels
    return c.bitmap.data();
  }
  // One positive dimension is enough to replace both computed ones.
  const bool fixed = fixedWidth_ > 0 || fixedHeight_ > 0;
  const std::int32_t w = fixed ? fixedWidth_ : Width(k, s), h = fixed ? fixedHeight_ : Height(k, s);
  c.bitmap.resize(static_cast<std::size_t>(w) * h);
  for (std::int32_t r = 0; r < h; ++r)
    for (std::int32_t col = 0; col < w; ++col)
      c.bitmap[static_cast<std::size_t>(r) * w + col] = Pixel(k, s, r, col, slanted);
  g.width = w;
  g.height = h;
  g.bearing = 1;
  g.advance = w + 2;
  g.minX = 1;
  g.maxX = 1 + w;
  // At size 16 a height of 14 gives maxY 14 - 3 = 11 and minY -3, so part of the glyph lies below
  // the baseline.
  g.maxY = h - s / 5;
  g.minY = g.maxY - h;
  return c.bitmap.data();
}

const std::uint8_t* FakeFreeType::GetGlyph(void* context, std::int32_t code, FreeTypeGlyph& glyph,
                                           std::int32_t fontSize, std::int32_t bold,
                                           std::int32_t italic) {
  // Recorded before any check, so tests also see requests that fail.
  calls_.push_back({context, false, code, fontSize, bold, italic});
  Context* c = Find(context);
  // Answers 0 for an unknown or unopened context too, so the test below covers both.
  std::int32_t k = GetCharIndex(context, code);
  if (c == nullptr || k == 0) return nullptr;
  glyph.code = code;
  return Render(*c, code, k, glyph, fontSize, italic != 0);
}

const std::uint8_t* FakeFreeType::GetGlyphByIndex(void* context, std::int32_t index,
                                                  FreeTypeGlyph& glyph, std::int32_t fontSize,
                                                  std::int32_t bold, std::int32_t italic) {
  calls_.push_back({context, true, index, fontSize, bold, italic});
  Context* c = Find(context);
  if (c == nullptr || !c->open || index <= 0 ||
      static_cast<std::size_t>(index) > c->codes.size())
    return nullptr;
  // Render needs the code to recognise the space; glyph.code stays the caller's.
  const std::int32_t code = static_cast<std::int32_t>(c->codes[index - 1]);
  return Render(*c, code, index, glyph, fontSize, italic != 0);
}

// Frees the context's bitmap with it; an unknown handle erases nothing.
void FakeFreeType::DestroyContext(void* context) { contexts_.erase(context); }

std::vector<std::uint8_t> FakeFreeType::MakeFontFile(const std::vector<char32_t>& codes) {
  std::vector<std::uint8_t> out(kMagic, kMagic + 8);
  auto put = [&out](std::uint32_t v) {
    // Low byte first, as ReadLE32 expects: 65 becomes 65, 0, 0, 0. A file with one code is 8 + 4 +
    // 4 = 16 bytes.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(static_cast<std::uint32_t>(codes.size()));
  for (char32_t c : codes) put(static_cast<std::uint32_t>(c));
  return out;
}

}  // namespace platform
