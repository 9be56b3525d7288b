// A static toolbox beside the SDK bridge: the channel and game ids (asked from the
// SDK once and cached), MD5 and URL escaping, calls on the Android activity
// (permissions, opening another app, quitting), and empty stubs for web builds.
//
// The id getters ask the SDK only while their stored value is empty; an empty
// answer (the gate is closed, or the SDK does not know the id yet) is stored as it
// is, so the next call asks again. They never fail.
//
// The activity calls let a Java failure (platform::JavaException: no activity, a
// missing method) reach the caller; the Java objects they made are released
// first. Off Android they do nothing and answer false or "0".
//
// Thread-safety: main thread only; the statics are plain fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/assets/asset_bundle_stream.h"

namespace SDKModule {

class SDKTools {
 public:
  SDKTools() = delete;

  static inline std::string gameId;
  static inline std::string opId;            // the channel id
  static inline std::string opGameId;        // the channel game id
  static inline std::string reviewOpGameId;  // the channel game id of the store-review build

  static std::string GetGameId();
  static std::string GetOpId();
  static std::string GetOpGameId();
  static void SetGameId(const std::string& value);
  static void SetOPId(const std::string& value);
  static void SetOPGameId(const std::string& value);
  static void SetReviewOPGameId(const std::string& value);
  // reviewOpGameId is set and equals opGameId (the SDK is not asked).
  static bool IsReviewOpGameId();
  // In the editor, or without accelerometer or gyroscope, or a processor type
  // without "ARM" (any case).
  static bool IsEmulatorDevice();

  // 32 lower-case hex digits.
  static std::string CalcMD5Hash(const std::string& value);
  // The stream's bytes from its position to its end; disposes the stream
  // afterwards (also when reading failed) when isCloseStream is set. A read
  // failure reaches the caller.
  static std::string CalcMD5Hash(platform::Stream& inputStream, bool isCloseStream);

  // The engine's URL escaping with upper-case hex after each '%'.
  static std::string ToUpperEscapeURL(const std::string& value);
  // ToUpperEscapeURL, then ( ) * - . _ ~ as %28 %29 %2A %2D %2E %5F %7E.
  static std::string ToUpperEscapeURLJS(const std::string& value);

  static void CopyTextToClipBoard(const std::string& copyText);
  static void CheckAndroidPermissionRequest(const std::vector<std::string>& permissions);
  static void CheckGoogleOBBPermissionRequest();
  static bool HasAndroidPermission(const std::string& permission);
  // The package's versionCode as decimal text.
  static std::string GetBuildVersion();
  static void OpenApplication(const std::string& appName);
  // The app's only way to end.
  static void Quit();

  // Web builds only; nothing in this build.
  static std::optional<std::string> GetWebBrowserURL();
  static void RefreshWebPage(const std::string& domin);
  static void LogoutWebAccount();
  static void WEB_WxCallPay(const std::string& uid, const std::string& rid, const std::string& pid,
                            const std::string& extra_info);

  static void ResetForTests();  // the four ids back to empty
};

}  // namespace SDKModule
