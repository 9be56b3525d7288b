/*
 * Routes a bundle path to a stream that can read it. Initialize derives the archive paths from the
 * package and the streaming-assets root and fills three pairs of file and index. TryGetZipEntry
 * searches those pairs, and Open and Exists try it before they turn to plain files. Before
 * Initialize, and again after Dispose, the pairs are empty, so no path is served from an archive.
 */
#include "resources/archive/bundle_system.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "foundation/errors.h"
#include "platform/app/app.h"
#include "platform/base/text.h"
#include "platform/bridge/java_bridge.h"
#include "resources/archive/bundle_stream_file.h"
#include "resources/archive/bundle_stream_zip.h"

namespace Core {

CallBack<std::string> BundleSystem::OnBundleOpenHook;
std::shared_ptr<ArchiveFile> BundleSystem::BaseZIPFile;
std::shared_ptr<ArchiveFile> BundleSystem::MainZIPFile;
std::shared_ptr<ArchiveFile> BundleSystem::PatchZIPFile;
// Each index is set and reset together with the file slot of the same prefix; a lookup skips a
// pair unless both are present.
std::optional<BundleSystem::ZipIndex> BundleSystem::BaseZIPFiles;
std::optional<BundleSystem::ZipIndex> BundleSystem::MainZIPFiles;
std::optional<BundleSystem::ZipIndex> BundleSystem::PatchZIPFiles;

namespace {

// "jar:file://": the scheme of a streaming-assets root inside a package.
constexpr std::size_t kJarSchemeLength = 11;

// Searching resumes after the inserted text, so a replacement is not itself replaced. `from` must
// not be empty, or the loop would never end.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

void BundleSystem::Initialize() {
  std::string package;
  {
    // Both bridge objects are released on every path out of this block.
    platform::AndroidJavaObject activity = platform::CurrentActivity();
    package = activity.Call<std::string>("getPackageResourcePath");
  }
  // Filled slots are skipped, so a call repeated after an error goes on with the archives still
  // missing.
  if (!BaseZIPFile) AppendZipArchive(package, BaseZIPFile, BaseZIPFiles);

  const std::string root = platform::App::streamingAssetsPath();
  if (root.find("/Android/obb/") != std::string::npos) {
    const std::size_t end = root.rfind("!/assets");
    if (end == std::string::npos || end < kJarSchemeLength) return;
    const std::string mainPath = root.substr(kJarSchemeLength, end - kJarSchemeLength);
    if (!MainZIPFile) AppendZipArchive(mainPath, MainZIPFile, MainZIPFiles);
    if (!PatchZIPFile) {
      std::string patchPath = mainPath;
      ReplaceAll(patchPath, "/main.", "/patch.");
      AppendZipArchive(patchPath, PatchZIPFile, PatchZIPFiles);
    }
    return;
  }
  const std::size_t apk = root.rfind(".apk!");
  // With a match at 0, apk - 1 would wrap to the largest size_t and rfind would search the whole
  // string.
  if (apk == std::string::npos || apk == 0) return;
  const std::size_t slash = root.rfind('/', apk - 1);
  if (slash == std::string::npos || slash < kJarSchemeLength) return;
  const std::string dir = root.substr(kJarSchemeLength, slash - kJarSchemeLength);
  if (!MainZIPFile) AppendZipArchive(dir + "/split_assets_0.apk", MainZIPFile, MainZIPFiles);
  if (!PatchZIPFile) AppendZipArchive(dir + "/split_assets_1.apk", PatchZIPFile, PatchZIPFiles);
}

bool BundleSystem::TryGetZipEntry(std::string_view url, ZipEntry& entry,
                                  std::shared_ptr<ArchiveFile>& file) {
  entry = ZipEntry{};
  file.reset();
  const std::string root = platform::App::streamingAssetsPath();
  // The length test comes first to keep url[root.size()] in range; it also refuses the root with a
  // bare trailing slash, whose key would be empty.
  if (url.size() <= root.size() + 1 || url[root.size()] != '/' ||
      !text::StartsWithIgnoreCase(url, root))
    return false;
  const std::string_view key = url.substr(root.size() + 1);
  const std::pair<std::optional<ZipIndex>*, std::shared_ptr<ArchiveFile>*> slots[] = {
      {&PatchZIPFiles, &PatchZIPFile}, {&MainZIPFiles, &MainZIPFile}, {&BaseZIPFiles, &BaseZIPFile}};
  for (const auto& [index, archive] : slots) {
    if (!index->has_value() || !*archive) continue;
    const auto it = (*index)->find(key);
    if (it == (*index)->end()) continue;
    entry = it->second;
    file = *archive;
    return true;
  }
  return false;
}

void BundleSystem::Dispose() {
  BundleStreamFile::Clear();
  BaseZIPFiles.reset();
  MainZIPFiles.reset();
  PatchZIPFiles.reset();
  for (std::shared_ptr<ArchiveFile>* f : {&BaseZIPFile, &MainZIPFile, &PatchZIPFile}) {
    // Entry streams may still share the file, so dropping this reference alone could leave it
    // open.
    if (*f) (*f)->Close();
    f->reset();
  }
}

std::unique_ptr<platform::Stream> BundleSystem::Open(const std::string& url, bool encrypted) {
  // The hook runs before the lookup, so it also sees paths that then fail to open.
  if (OnBundleOpenHook) OnBundleOpenHook(url);
  const std::string root = platform::App::streamingAssetsPath();
  if (!text::StartsWithIgnoreCase(url, root)) return std::make_unique<BundleStreamFile>(url, encrypted);
  ZipEntry entry;
  std::shared_ptr<ArchiveFile> file;
  if (TryGetZipEntry(url, entry, file))
    return std::make_unique<BundleStreamZIP>(entry, std::move(file), encrypted);
  // Only Android packs the streaming assets into archives; elsewhere the root is a folder.
  if (platform::App::platform() != platform::RuntimePlatform::Android)
    return std::make_unique<BundleStreamFile>(url, encrypted);
  throw IOError("File Not found:" + url);
}

bool BundleSystem::Exists(const std::string& url) {
  ZipEntry entry;
  std::shared_ptr<ArchiveFile> file;
  return TryGetZipEntry(url, entry, file) || ArchiveFile::Exists(url);
}

}  // namespace Core
