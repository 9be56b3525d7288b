/*
 * Reads a payload file whole into memory and, when its resolved path lies in the update folder,
 * compares its MD5 with an expected digest before handing the bytes out. The digests live in one
 * process-wide map that is replaced as a whole and guarded by one mutex. They must be set before
 * the first downloaded file is read, since a path without an entry is refused.
 */
#include "launcher/handover/payload_trust.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "platform/assets/asset_bundle_stream.h"
#include "platform/base/text.h"
#include "resources/archive/bundle_system.h"
#include "resources/manager/resource_manager.h"
#include "sdk/sdk_tools.h"

namespace {

std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}
std::map<std::string, std::string>& Digests() {  // guarded by Mu()
  static std::map<std::string, std::string> digests;
  return digests;
}

std::shared_ptr<const std::vector<std::uint8_t>> Fail(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
  return nullptr;
}

}  // namespace

void PayloadTrust::SetExpectedDigests(std::map<std::string, std::string> md5ByPath) {
  std::lock_guard<std::mutex> lock(Mu());
  Digests().clear();
  // Paths are lower-cased here and again in Read, so lookups ignore case; two paths that differ
  // only in case share one entry, and the later one in map order stays.
  for (auto& [path, md5] : md5ByPath) Digests()[text::ToLower(path)] = text::ToLower(md5);
}

void PayloadTrust::ClearExpectedDigests() {
  std::lock_guard<std::mutex> lock(Mu());
  Digests().clear();
}

std::shared_ptr<const std::vector<std::uint8_t>> PayloadTrust::Read(const std::string& path,
                                                                    std::string* why) {
  const auto& updatePath = Core::ResourceManager::UPDATE_PATH;
  const std::string full = Core::ResourceManager::GetFullUrlPath(path);
  // rfind with position 0 matches only at the start of the path. An unset or empty update path
  // makes the file count as packaged.
  const bool downloaded = updatePath && !updatePath->empty() && full.rfind(*updatePath, 0) == 0;

  std::string expected;
  if (downloaded) {
    std::lock_guard<std::mutex> lock(Mu());
    auto it = Digests().find(text::ToLower(path));
    if (it == Digests().end()) return Fail(why, "no signed digest for " + path);
    // Copied out so that the lock is released before the slow file read.
    expected = it->second;
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  try {
    auto stream = Core::BundleSystem::Open(full, false);
    if (!stream) return Fail(why, "cannot open " + path);
    const std::int64_t length = stream->Length();
    // Checked before the buffer is allocated; the limit of 268,435,456 bytes also keeps the later
    // cast to 32 bits in range.
    if (length < 0 || length > kMaxPayloadBytes) {
      stream->Dispose();
      return Fail(why, "impossible length of " + path);
    }
    bytes->resize(static_cast<std::size_t>(length));
    const std::int32_t got =
        bytes->empty() ? 0 : stream->ReadFully(*bytes, 0, static_cast<std::int32_t>(length));
    stream->Dispose();
    // A short read shrinks the buffer, so the digest covers the bytes received and not the zero
    // padding: 600 of 1000 bytes leave 600.
    bytes->resize(static_cast<std::size_t>(std::max<std::int32_t>(got, 0)));
  } catch (const std::exception& e) {
    return Fail(why, "cannot read " + path + ": " + e.what());
  }
  if (downloaded) {
    // The digest is computed over the same buffer that is returned, without a second read of the
    // file.
    platform::MemoryReadStream view(bytes);
    const std::string actual = SDKModule::SDKTools::CalcMD5Hash(view, true);
    if (actual != expected) return Fail(why, "digest mismatch for " + path);
  }
  return bytes;
}
