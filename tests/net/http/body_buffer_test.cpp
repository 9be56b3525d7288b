// BodyBuffer: the bytes held survive every kind of growth (malloc'd, into a mapping, mapping to
// a larger mapping), whether they came by Append or by a write into Tail(), and a prefault of the
// tail running on the pool while the owner writes and grows the block.
#include "net/http/body_buffer.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <memory>

#include "platform/net/net_service.h"

namespace http_test {
namespace {

using Core::BodyBuffer;

std::uint8_t ByteAt(std::size_t i) { return static_cast<std::uint8_t>(i * 131 + i / 4099); }

TEST(BodyBuffer, KeepsItsBytesAcrossEveryGrowth) {
  constexpr std::size_t kMap = BodyBuffer::kMapFrom;
  // Capacities asked for in turn: small, small again, the first mapping, an odd size past it,
  // and a mapping several times larger.
  const std::size_t steps[] = {1000, 70000, kMap, kMap + 12345, 5 * kMap + 7};
  BodyBuffer body;
  std::size_t filled = 0;
  bool byTail = false;
  for (const std::size_t capacity : steps) {
    SCOPED_TRACE(capacity);
    body.Reserve(capacity);
    ASSERT_GE(body.capacity(), capacity);
    // Fill to the capacity asked for, alternately the two ways a body grows.
    if (byTail) {
      std::uint8_t* tail = body.Tail();
      for (std::size_t i = filled; i < capacity; ++i) tail[i - filled] = ByteAt(i);
      body.Grew(capacity - filled);
    } else {
      std::vector<std::uint8_t> piece;
      for (std::size_t i = filled; i < capacity; ++i) piece.push_back(ByteAt(i));
      body.Append(piece.data(), piece.size());
    }
    byTail = !byTail;
    filled = capacity;
    ASSERT_EQ(body.size(), filled);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < filled; ++i) wrong += body.data()[i] != ByteAt(i);
    EXPECT_EQ(wrong, 0u);
  }
  // Append past the capacity grows by itself; Clear keeps the room.
  const std::size_t room = body.capacity();
  const std::uint8_t extra[3] = {1, 2, 3};
  body.Grew(room - body.size());
  body.Append(extra, 3);
  EXPECT_GT(body.capacity(), room);
  EXPECT_EQ(body.data()[body.size() - 1], 3);
  body.Clear();
  EXPECT_TRUE(body.empty());
  EXPECT_GT(body.capacity(), room);
}

TEST(BodyBuffer, APrefaultOfTheTailNeverTouchesTheBytes) {
  constexpr std::size_t kMap = BodyBuffer::kMapFrom;
  auto body = std::make_shared<BodyBuffer>();
  std::size_t filled = 0;
  auto fill = [&](std::size_t to) {
    std::uint8_t* tail = body->Tail();
    for (std::size_t i = filled; i < to; ++i) tail[i - filled] = ByteAt(i);
    body->Grew(to - filled);
    filled = to;
  };
  // Each growth moves the block while the prefault of the last one may still run.
  for (const std::size_t capacity : {2 * kMap, 8 * kMap, 24 * kMap}) {
    SCOPED_TRACE(capacity);
    body->Reserve(capacity);
    BodyBuffer::PrefaultTail(body);
    fill(filled + (capacity - filled) / 2);
    fill(capacity);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < filled; ++i) wrong += body->data()[i] != ByteAt(i);
    EXPECT_EQ(wrong, 0u);
  }
  body.reset();  // the last prefault may hold the block until it ends
  platform::NetService::Shutdown();
}

}  // namespace
}  // namespace http_test
