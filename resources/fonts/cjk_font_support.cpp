/*
 * Opens shipped font files and hands their streams to the font registry or, for the mapping table,
 * reads them whole into FontSupport. Both setup methods build the same path and then choose
 * between two sources: the bound asset loader, where the load is counted on the combiner, or a
 * plain file read in the editor without bundles, where the combiner is not touched.
 */
#include "resources/fonts/cjk_font_support.h"

#include <limits>
#include <vector>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "platform/app/app.h"
#include "resources/fonts/free_type_font_manager.h"

namespace Core {

CJKFontSupport::LoadAssetStreamFn CJKFontSupport::LoadAssetStream;
std::function<bool()> CJKFontSupport::IsUseAssetBundle;

namespace {

std::string FontPath(const std::string& name) { return "Fonts/" + name + ".bytes"; }

// Lowers ASCII letters only, so "Fonts/Ab.bytes" becomes "fonts/ab.bytes"; bytes of multi-byte
// UTF-8 characters stay as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool CountedLoad() {
  const bool bundles = CJKFontSupport::IsUseAssetBundle ? CJKFontSupport::IsUseAssetBundle() : true;
  return bundles || !platform::App::isEditor();
}

// Runs `use` with the stream of `path` as the resource manager hands it over, counted as one job
// on `comber` that is finished on every path out.
void CountedOpen(const std::string& path, AsyncCombiner& comber,
                 const std::function<void(std::shared_ptr<platform::Stream>)>& use) {
  comber.BeginAsync();
  try {
    if (!CJKFontSupport::LoadAssetStream) {
      Logger::LogError("CJKFontSupport: no asset loader for " + path);
    } else {
      // The lambda borrows `use` by reference, so the loader must call it before returning; a
      // callback kept for later would reach a dead reference.
      CJKFontSupport::LoadAssetStream(Lower(path), [&](std::shared_ptr<platform::Stream> stream) {
        if (stream) use(std::move(stream));
      }, false);
    }
  } catch (...) {
    // The job is finished before the error travels on; otherwise the combiner would wait for it
    // forever.
    comber.OnFinish();
    throw;
  }
  comber.OnFinish();
}

std::vector<std::uint8_t> ReadWhole(platform::Stream& stream) {
  const std::int64_t length = stream.Length();
  // ReadFully takes a 32-bit count, so a length above 2147483647 is refused before the cast could
  // change it.
  if (length < 0 || length > std::numeric_limits<std::int32_t>::max())
    throw Core::Error("Error char mapping data.");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  stream.Seek(0, platform::SeekOrigin::Begin);
  const std::int32_t got = stream.ReadFully(bytes, 0, static_cast<std::int32_t>(length));
  // A short read trims the buffer, so the table's length check sees the bytes that arrived and not
  // zero filling.
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

void InitializeMapping(const std::shared_ptr<platform::Stream>& stream) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadWhole(*stream);
  } catch (...) {
    stream->Dispose();
    throw;
  }
  // The bytes are in memory by now, so the stream is closed before Initialization, which may
  // throw.
  stream->Dispose();
  FontSupport::Initialization(std::move(bytes));
}

}  // namespace

void CJKFontSupport::SetupFont(const std::string& name, FontSupport::Type type,
                               platform::FontStyle style, AsyncCombiner& comber) {
  const std::string path = FontPath(name);
  if (CountedLoad()) {
    CountedOpen(path, comber, [&](std::shared_ptr<platform::Stream> stream) {
      FreeTypeFontManager::RegisterFont(name, type, style, std::move(stream));
    });
    return;
  }
  // The direct read keeps the path's letter case, unlike the loader branch, which lowers it.
  auto stream = std::make_shared<platform::FileReadStream>(platform::App::dataPath() +
                                                           "/Resources/" + path);
  FreeTypeFontManager::RegisterFont(name, type, style, std::move(stream));
}

void CJKFontSupport::SetupFontMapping(const std::string& name, AsyncCombiner& comber) {
  const std::string path = FontPath(name);
  if (CountedLoad()) {
    CountedOpen(path, comber, [](std::shared_ptr<platform::Stream> stream) {
      InitializeMapping(stream);
    });
    return;
  }
  InitializeMapping(std::make_shared<platform::FileReadStream>(platform::App::dataPath() +
                                                               "/Resources/" + path));
}

}  // namespace Core
