// Byte arrays. A SharedBytes is an array shared by reference, as the byte buffer and the bit set
// views over it need: whoever holds it may read and write the same bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Core {

using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<Bytes>;

inline SharedBytes MakeBytes(Bytes bytes = {}) { return std::make_shared<Bytes>(std::move(bytes)); }

}  // namespace Core
