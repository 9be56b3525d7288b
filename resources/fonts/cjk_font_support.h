// Loads the shipped font files ("Fonts/" + name + ".bytes") and the CJK character mapping table,
// and registers them with FreeTypeFontManager and FontSupport, counted on the start-up's
// AsyncCombiner.
//
// The files come from the resource manager's raw-stream load, reached through the seam
// LoadAssetStream (the start-up binds it to ResourceManager.LoadAssetStream, which answers at
// once) and IsUseAssetBundle (bundle mode). Inside the engine's editor without bundles the files
// are read directly from the project's resource folder (the engine's data path + "/Resources/").
//
// Failure: a file that cannot be opened raises its open error, and a broken font or table the
// registration error, to the caller of SetupFont / SetupFontMapping; the job counted on `comber`
// is finished first, so the combiner still completes once its caller goes on (the caller catches
// per font). A load that hands over no stream registers nothing and finishes the job. With no
// loader bound, every file counts as missing.
//
// Thread-safety: main thread only. Ownership: a registered font keeps its stream open for the
// process; the mapping table's stream is read whole and disposed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/async_combiner.h"
#include "platform/assets/asset_bundle_stream.h"
#include "platform/ui/ui_font.h"
#include "resources/fonts/font_support.h"

namespace Core {

class CJKFontSupport {
 public:
  using StreamCallback = std::function<void(std::shared_ptr<platform::Stream>)>;
  // (url, callback, encrypted): calls the callback with the opened stream, or raises the open
  // error.
  using LoadAssetStreamFn =
      std::function<void(const std::string& url, const StreamCallback& callBack, bool encrypted)>;

  CJKFontSupport() = delete;

  static void SetupFont(const std::string& name, FontSupport::Type type, platform::FontStyle style,
                        AsyncCombiner& comber);
  static void SetupFontMapping(const std::string& name, AsyncCombiner& comber);

  // --- the resource manager's seam, bound by the start-up ---
  static LoadAssetStreamFn LoadAssetStream;
  static std::function<bool()> IsUseAssetBundle;  // unset: bundle mode
};

}  // namespace Core
