// A bundle held in memory: the bytes of a bundle file read once (for example to check their digest
// before they are used), served with the same descrambling as the file and archive streams, so
// the bundle the engine loads is made of exactly those bytes.
//
// Ownership: shares the bytes; Dispose drops the reference, and a read after it raises
// Core::IOError. Thread-safety and errors: see bundle_stream.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "resources/archive/bundle_stream.h"

namespace Core {

class BundleStreamMemory final : public BundleStream {
 public:
  BundleStreamMemory(std::shared_ptr<const std::vector<std::uint8_t>> bytes, bool encrypted);

  using BundleStream::Dispose;

 protected:
  std::int32_t ReadCore(std::uint8_t* dst, std::int32_t count) override;
  void Dispose(bool disposing) override;

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

}  // namespace Core
