#include "launcher/handover/payload_trust.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <mutex>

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

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool Fail(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
  return false;
}

}  // namespace

void PayloadTrust::SetExpectedDigests(std::map<std::string, std::string> md5ByPath) {
  std::lock_guard<std::mutex> lock(Mu());
  Digests().clear();
  for (auto& [path, md5] : md5ByPath) Digests()[Lower(path)] = Lower(md5);
}

void PayloadTrust::ClearExpectedDigests() {
  std::lock_guard<std::mutex> lock(Mu());
  Digests().clear();
}

bool PayloadTrust::Verify(const std::string& path, std::string* why) {
  const auto& updatePath = Core::ResourceManager::UPDATE_PATH;
  const std::string full = Core::ResourceManager::GetFullUrlPath(path);
  if (!updatePath || updatePath->empty() || full.rfind(*updatePath, 0) != 0) return true;

  std::string expected;
  {
    std::lock_guard<std::mutex> lock(Mu());
    auto it = Digests().find(Lower(path));
    if (it == Digests().end()) return Fail(why, "no signed digest for " + path);
    expected = it->second;
  }
  std::string actual;
  try {
    auto stream = Core::BundleSystem::Open(full, false);
    if (!stream) return Fail(why, "cannot open " + path);
    actual = SDKModule::SDKTools::CalcMD5Hash(*stream, true);
  } catch (const std::exception& e) {
    return Fail(why, "cannot read " + path + ": " + e.what());
  }
  if (actual != expected) return Fail(why, "digest mismatch for " + path);
  return true;
}
