/*
 * Gathers static helpers of three sorts: channel and game ids, text and hash helpers, and calls
 * into Android. The ids are shared static strings in which empty means unknown; the getters fill
 * them through the gated SDKManager, while the setters overwrite them directly. Clipboard copies
 * take the same gated path, but permission, version, open and quit calls go straight to the
 * current activity and so do not depend on the SDK flags. Both MD5 overloads feed the local Md5
 * class, one in a single piece and one chunk by chunk.
 */
#include "sdk/sdk_tools.h"

#include <openssl/evp.h>

#include <cctype>
#include <memory>
#include <stdexcept>

#include "platform/app/app.h"
#include "platform/base/text.h"
#include "platform/bridge/java_bridge.h"
#include "platform/bridge/sdk_device.h"
#include "platform/net/web_form.h"
#include "sdk/omnigate_constants.h"
#include "sdk/sdk_manager.h"

namespace SDKModule {

namespace {

// slot is a reference to one of the static ids, so the answer is cached by assigning to it.
std::string AskOnce(std::string& slot, const char* module, const char* key) {
  if (!slot.empty()) return slot;
  nlohmann::ordered_json params;
  params["key"] = key;
  slot = SDKManager::InvokeString(module, "getValue", params);
  return slot;
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// One object makes one digest: Hex finalises the context, so no Update or second Hex may follow
// it.
class Md5 {
 public:
  Md5() : ctx_(EVP_MD_CTX_new()) {
    // The null test comes first so that OpenSSL is not handed a null context; if this throws, ctx_
    // is already built and frees what it holds.
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 unavailable");
  }
  void Update(const void* data, size_t n) {
    // Empty input skips the call, and Hex then gives the digest of zero bytes.
    if (n && EVP_DigestUpdate(ctx_.get(), data, n) != 1) throw std::runtime_error("MD5 update failed");
  }
  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest, &len) != 1) throw std::runtime_error("MD5 final failed");
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
      // High half first, so a byte 0x0A becomes "0a"; the 16 bytes of MD5 give 32 characters.
      out += kHex[digest[i] >> 4];
      out += kHex[digest[i] & 15];
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx_;
};

}  // namespace

std::string SDKTools::GetGameId() {
  return AskOnce(gameId, OmnigateV4::OmnigateConfig::MODULE_NAME, OmnigateV4::OmnigateConfig::KEY_KD_GAME_ID);
}

std::string SDKTools::GetOpId() {
  return AskOnce(opId, OmnigateV4::OmnigateForKD::MODULE_NAME, OmnigateV4::OmnigateForKD::KEY_OPID);
}

std::string SDKTools::GetOpGameId() {
  return AskOnce(opGameId, OmnigateV4::OmnigateForKD::MODULE_NAME, OmnigateV4::OmnigateForKD::KEY_OPGAMEID);
}

// A non-empty value set here wins over the SDK, because the getter then returns it without asking;
// an empty one makes the next getter ask again.
void SDKTools::SetGameId(const std::string& value) { gameId = value; }
void SDKTools::SetOPId(const std::string& value) { opId = value; }
void SDKTools::SetOPGameId(const std::string& value) { opGameId = value; }
void SDKTools::SetReviewOPGameId(const std::string& value) { reviewOpGameId = value; }

// Until opGameId has been fetched or set, this answers false even when a review id is stored.
bool SDKTools::IsReviewOpGameId() { return !reviewOpGameId.empty() && reviewOpGameId == opGameId; }

bool SDKTools::IsEmulatorDevice() {
  if (platform::App::isEditor()) return true;
  if (!platform::DeviceInfo::supportsAccelerometer() || !platform::DeviceInfo::supportsGyroscope()) return true;
  // Upper-casing lets "arm64" and "ARMv7" both match, while "Intel x86" does not and counts as an
  // emulator.
  return text::ToUpper(platform::DeviceInfo::processorType()).find("ARM") == std::string::npos;
}

std::string SDKTools::CalcMD5Hash(const std::string& value) {
  Md5 md5;
  md5.Update(value.data(), value.size());
  return md5.Hex();
}

std::string SDKTools::CalcMD5Hash(platform::Stream& inputStream, bool isCloseStream) {
  // The guard is declared before md5 and buffer, so the stream is also disposed when setting up
  // either of them throws.
  struct Closer {
    platform::Stream& s;
    bool close;
    ~Closer() {
      if (close) s.Dispose();
    }
  } closer{inputStream, isCloseStream};
  Md5 md5;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    const std::int32_t n = inputStream.Read(buffer, 0, static_cast<std::int32_t>(buffer.size()));
    // Besides the end of the stream, this keeps a negative count from becoming a huge size_t in
    // the cast below.
    if (n <= 0) break;
    // Only the first n bytes are new; the rest of the buffer may still hold the previous chunk.
    md5.Update(buffer.data(), static_cast<size_t>(n));
  }
  return md5.Hex();
}

std::string SDKTools::ToUpperEscapeURL(const std::string& value) {
  std::string escaped = platform::EscapeURL(value);
  int upper = 0;
  for (char& c : escaped) {
    // Counts down the two hex digits after a '%': "a%2fb" becomes "a%2Fb", with the letters
    // outside the escape left as they are.
    if (upper > 0) {
      c = text::ToUpper(c);
      --upper;
    } else if (c == '%') {
      upper = 2;
    }
  }
  return escaped;
}

std::string SDKTools::ToUpperEscapeURLJS(const std::string& value) {
  // Escaping runs first; the '%' signs added below would otherwise be escaped a second time.
  const std::string escaped = ToUpperEscapeURL(value);
  std::string out;
  out.reserve(escaped.size() + 8);
  for (char c : escaped) {
    switch (c) {
      case '(': out += "%28"; break;
      case ')': out += "%29"; break;
      case '*': out += "%2A"; break;
      case '-': out += "%2D"; break;
      case '.': out += "%2E"; break;
      case '_': out += "%5F"; break;
      case '~': out += "%7E"; break;
      default: out += c;
    }
  }
  return out;
}

void SDKTools::CopyTextToClipBoard(const std::string& copyText) {
  nlohmann::ordered_json params;
  params[OmnigateV4::OmnigateTools::KEY_VALUE] = copyText;
  // With the gate closed the text is silently not copied.
  SDKManager::Invoke(OmnigateV4::OmnigateTools::MODULE_NAME, OmnigateV4::OmnigateTools::FUNC_COPY_TOCLIPBOARD, params);
}

void SDKTools::CheckAndroidPermissionRequest(const std::vector<std::string>& permissions) {
  platform::CurrentActivity().Call("checkPermission", platform::JavaStringArray(permissions));
}

void SDKTools::CheckGoogleOBBPermissionRequest() {
  CheckAndroidPermissionRequest({"android.permission.READ_EXTERNAL_STORAGE"});
}

bool SDKTools::HasAndroidPermission(const std::string& permission) {
  return platform::CurrentActivity().Call<bool>("hasPermission", permission);
}

std::string SDKTools::GetBuildVersion() {
  platform::AndroidJavaObject activity = platform::CurrentActivity();
  platform::AndroidJavaObject manager = activity.Call<platform::AndroidJavaObject>("getPackageManager");
  const std::string packageName = activity.Call<std::string>("getPackageName");
  // The 0 asks for no optional package details; versionCode is a Java field, hence Get below
  // instead of Call.
  platform::AndroidJavaObject info = manager.Call<platform::AndroidJavaObject>("getPackageInfo", packageName, 0);
  return std::to_string(info.Get<int32_t>("versionCode"));
}

void SDKTools::OpenApplication(const std::string& appName) {
  platform::CurrentActivity().Call("openApplication", appName);
}

void SDKTools::Quit() { platform::CurrentActivity().Call("exit"); }

std::optional<std::string> SDKTools::GetWebBrowserURL() { return std::nullopt; }
void SDKTools::RefreshWebPage(const std::string&) {}
void SDKTools::LogoutWebAccount() {}
void SDKTools::WEB_WxCallPay(const std::string&, const std::string&, const std::string&, const std::string&) {}

void SDKTools::ResetForTests() {
  gameId.clear();
  opId.clear();
  opGameId.clear();
  reviewOpGameId.clear();
}

}  // namespace SDKModule
