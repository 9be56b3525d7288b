// A bundle stored inside a package archive: a window [offset, offset + size) over the archive's
// shared file. Reads are positioned, so streams over entries of one archive read at once from
// several loader threads without a shared file position.
//
// Ownership: shares the archive file with BundleSystem; Dispose drops the reference and never
// closes the file. Once BundleSystem::Dispose has closed it, reads raise Core::IOError.
// Thread-safety and errors: see bundle_stream.h.
#pragma once

#include <memory>

#include "resources/archive/archive_file.h"
#include "resources/archive/bundle_stream.h"
#include "resources/archive/bundle_system.h"

namespace Core {

class BundleStreamZIP final : public BundleStream {
 public:
  BundleStreamZIP(const BundleSystem::ZipEntry& entry, std::shared_ptr<ArchiveFile> file,
                  bool encrypted);

  using BundleStream::Dispose;

 protected:
  std::int32_t ReadCore(std::uint8_t* dst, std::int32_t count) override;
  void Dispose(bool disposing) override;

 private:
  const std::int64_t offset_;  // constant after construction
  std::shared_ptr<ArchiveFile> stream_;
};

}  // namespace Core
