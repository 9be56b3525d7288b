/*
 * Turns the current device, account and role data into a query text per step and posts the texts
 * in order. SubmitAsync runs the two collectors, which fill member strings; AppendExtra writes
 * those strings as fields, and the finished text joins queue_. SubmitQueue posts the head, and
 * OnCompleted either removes it and goes on to the next or leaves it in place. A non-null req
 * marks a request in flight, so it has to be cleared before the next send. Collected members
 * outlive a report, which lets a later one reuse values it could not obtain again.
 */
#include "sdk/report_sdk.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <exception>
#include <nlohmann/json.hpp>

#include "platform/app/app.h"
#include "platform/bridge/java_bridge.h"
#include "platform/base/log.h"
#include "platform/bridge/sdk_device.h"
#include "platform/net/web_form.h"
#include "platform/base/json_nesting.h"
#include "sdk/sdk_manager.h"
#include "sdk/sdk_tools.h"

namespace ReportSDKV1 {

using SDKModule::SDKManager;
using SDKModule::SDKTools;

std::unique_ptr<ReportSDK> ReportSDK::instance;

ReportSDK& ReportSDK::GetInstance() {
  if (!instance) instance = std::make_unique<ReportSDK>();
  return *instance;
}

// The address is copied at construction. A later change to DefaultReportUrl does not reach an
// existing instance; set ReportUrl on it instead.
ReportSDK::ReportSDK() : ReportUrl(DefaultReportUrl) {}

ReportSDK::~ReportSDK() {
  // The completion handler of a pending request captures this object, so the request is released
  // before the members go.
  if (req) req->Dispose();
}

void ReportSDK::ResetForTests() { instance.reset(); }

void ReportSDK::SetCanCollectPrivacy(bool value) {
  canCollectPrivacy_ = value;
  // Raised even when the value is unchanged, because extra_7 is gathered under this permission and
  // the static data must be read again under the new setting.
  updateStaticInfomation = true;
}

// --- formatting -----------------------------------------------------------------

namespace report_format {

std::string TimeZone(int utcOffsetMinutes) {
  const int hours = utcOffsetMinutes / 60;  // truncates toward zero
  // Only the plus sign is added by hand, as std::to_string supplies the minus. An offset of 330
  // minutes gives 5 and "GMT +5"; -30 truncates to 0 and gives "GMT 0".
  return std::string("GMT ") + (hours > 0 ? "+" : "") + std::to_string(hours);
}

// Seven digits hide the noise of a float: 0.85f is stored as about 0.85000002 and would show it
// with more digits.
std::string Battery(float level) { return fmt::format("{:.7g}", level); }

std::string ScreenInch(int widthPx, int heightPx, float dpi) {
  // Written as a negation so that NaN is caught along with zero and negative values.
  if (!(dpi > 0)) return "0.0";
  const float w = static_cast<float>(widthPx) / dpi;
  const float h = static_cast<float>(heightPx) / dpi;
  const double d = std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h);
  // Rounding is done here, on tenths, so that the format call has nothing left to decide. For 1500
  // x 2000 pixels at 400 dpi the sides are 3.75 and 5, the diagonal is 6.25, and 62.5 tenths
  // become 62, giving "6.2".
  const double tenths = std::nearbyint(d * 10.0);  // the default rounding mode: ties to even
  return fmt::format("{:.1f}", tenths / 10.0);
}

std::string TimeFields(double localWallClockMs) {
  // Rounding to whole milliseconds comes before the cut to seconds. An input of 86399999.6 becomes
  // 86400000 ms and 86400 s, hence "1970-01-02 00:00:00" and timestamp=86400. Both fields come
  // from the same local count.
  const long long ms = std::llround(localWallClockMs);
  const long long seconds = ms / 1000;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // localtime_r would apply the zone offset a second time.
  gmtime_r(&t, &tm);  // the local wall time, read as if it were UTC
  return fmt::format("&createtime_local={:04}-{:02}-{:02} {:02}:{:02}:{:02}&timestamp={}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, seconds);
}

}  // namespace report_format

namespace {

// Writes compact JSON with keys in the order they were inserted. Invalid UTF-8, which device names
// may contain, is replaced instead of making dump throw.
std::string Dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A device-data value as text: strings as they are, anything else as its JSON text.
std::string AsText(const nlohmann::json& v) {
  // Dumping a string would add quotes and escapes, so strings are taken directly. A number 3
  // becomes "3", true becomes "true", and null becomes empty, which Field then leaves out.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return std::string();
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Both an empty answer and "0" count as no id, so neither may overwrite or fill an id field.
bool IsId(const std::string& answer) { return !answer.empty() && answer != "0"; }

// The step name a report was made for, for the log.
std::string StepOf(const std::string& report) {
  const std::string key = "&loading_step=";
  const size_t at = report.find(key);
  if (at == std::string::npos) return std::string();
  const size_t from = at + key.size();
  // AppendExtra writes this marker directly after the step, so a step containing '&' is still read
  // whole. With "&loading_step=login&is_key_loading_step=1" the result is "login". Changing either
  // key text there requires the same change here.
  const size_t end = report.find("&is_key_loading_step=", from);
  return report.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

void Field(std::string& out, const char* key, const std::string& value, bool escaped = true) {
  // An unknown value drops its key as well, so the report has no "key=" with nothing after it.
  if (value.empty()) return;
  out += '&';
  out += key;
  out += '=';
  out += escaped ? platform::EscapeURL(value) : value;
}

}  // namespace

std::string ReportSDK::Extra7() const {
  nlohmann::ordered_json j;
  j["graphicsDeviceName"] = platform::DeviceInfo::graphicsDeviceName();
  j["graphicsDeviceType"] = platform::DeviceInfo::graphicsDeviceType();
  j["isEmulator"] = SDKTools::IsEmulatorDevice() ? "1" : "0";
  j["astc"] = platform::DeviceInfo::supportsASTC4x4() ? "True" : "False";
  j["gpuInstancing"] = platform::DeviceInfo::supportsInstancing() ? "True" : "False";
  // This may throw. CollectStaticData then leaves extra_7 as it was and updateStaticInfomation
  // set, so the collection runs again at the next report.
  j["GLVersion"] = GetGLVersion();
  j["IntPtr"] = std::to_string(platform::DeviceInfo::pointerSize());
  return Dump(j);
}

// Rebuilt for each report, unlike extra_7, which is kept in a member. The counts and the frequency
// are written as JSON strings, not numbers.
std::string ReportSDK::Extra6() const {
  nlohmann::ordered_json j;
  j["cpu_name"] = platform::DeviceInfo::processorType();
  j["cpu_count"] = std::to_string(platform::App::processorCount());
  j["cpu_max_freq"] = std::to_string(platform::DeviceInfo::processorFrequency());
  j["battery_temperature"] = "0";
  j["screen_inch"] = report_format::ScreenInch(platform::DeviceInfo::mainDisplayNativeWidth(),
                                               platform::DeviceInfo::mainDisplayNativeHeight(),
                                               platform::App::screenDpi());
  return Dump(j);
}

std::string ReportSDK::GetGLVersion() const {
  try {
    platform::AndroidJavaObject vendor =
        platform::AndroidJavaClass(platform::kReportVendorClass).CallStatic<platform::AndroidJavaObject>("getInstance");
    return vendor.Call<std::string>("getGLESVersion");
  } catch (const platform::JavaException& e) {
    // A build without the vendor's library answers no version; other failures are real.
    if (std::string(e.what()).rfind("java.lang.ClassNotFoundException", 0) == 0) return std::string();
    // Rethrowing ends the static collection, and SubmitAsync logs it.
    throw;
  }
}

std::string ReportSDK::GetVersionCode_Android() const { return SDKTools::GetBuildVersion(); }

void ReportSDK::CollectStaticData() {
  if (!SDKManager::IsSDKInitialized) return;
  // Static data is normally read once. An empty gameid forces another round even after the flag is
  // cleared, so a game id the SDK could not give yet is asked for again at the next report.
  if (gameid.empty() || updateStaticInfomation) {
    gameid = SDKTools::GetGameId();
    game_ver = SDKManager::InvokeString("tools", "getVersionName");
    bundle_id = "0";
    op_id = SDKTools::GetOpId();
    opgame_id = SDKTools::GetOpGameId();
    if (canCollectPrivacy_) extra_7 = Extra7();
    // Cleared only now, so that a failure above is retried at the next report.
    updateStaticInfomation = false;
  }
  // Outside the block above on purpose of timing: the fingerprint is asked for at each report
  // while collection is allowed, not just when the static data is refreshed.
  if (canCollectPrivacy_) {
    const std::string fp = SDKManager::InvokeString("collectsdk", "getFingerprintId");
    if (IsId(fp)) fingerprint_id = fp;  // a "0" answer keeps an earlier good value
  }
}

void ReportSDK::CollectDynamicData() {
  if (!SDKManager::IsSDKInitialized || !canCollectPrivacy_) return;
  country = SDKManager::InvokeString("tools", "getCountry");
  const std::string info = SDKManager::InvokeString("stats", "getDeviceInfo");
  if (!info.empty()) {
    // Nesting depth is checked before the parser sees the text. Parsing without exceptions yields
    // a discarded value for bad JSON, and text nested too deeply is given the same value, so the
    // one test below covers both.
    nlohmann::json j = platform::JsonNestingWithin(info) ? nlohmann::json::parse(info, nullptr, false)
                                                          : nlohmann::json(nlohmann::json::value_t::discarded);
    if (j.is_discarded() || !j.is_object()) {
      platform::EngineLog::Error("ReportSDK: device data is not a JSON object (" + std::to_string(info.size()) +
                                 " bytes); skipped");
    } else {
      // Maps the names in the SDK's answer to members. The answer spells "available_" where the
      // members and the report keys spell "availabel_", so the two spellings meet in this table.
      struct Key {
        const char* name;
        std::string* field;
      } keys[] = {{"net_type", &net_type},
                  {"net_operator", &net_operator},
                  {"language", &language},
                  {"jailbreak", &jailbreak},
                  {"is_vpn", &is_vpn},
                  {"is_notify", &is_notify},
                  {"phone_number", &phone_number},
                  {"resolution", &resolution},
                  {"available_disk_size", &availabel_disk_size},
                  {"available_mem_size", &availabel_mem_size},
                  {"total_disk_size", &total_disk_size},
                  {"total_mem_size", &total_mem_size}};
      // A key missing from the answer keeps the value of an earlier report, while a null clears it
      // through AsText.
      for (const auto& k : keys)
        if (auto it = j.find(k.name); it != j.end()) *k.field = AsText(*it);
    }
  }
  struct Id {
    std::string* field;
    const char* module;
    const char* function;
  } ids[] = {{&device_id, "tools", "getDeviceInfo"},
             {&keldor_id, "tools", "getKeldorId"},
             {&shumei_id, "tools", "getShuMeiId"},
             {&client_id, "collectsdk", "getClientId"}};
  for (const auto& id : ids) {
    // An id is asked for until a usable answer arrives and then kept for the life of the instance.
    // If one call throws, the ids after it wait for the next report.
    if (!id.field->empty()) continue;
    const std::string answer = SDKManager::InvokeString(id.module, id.function);
    if (IsId(answer)) *id.field = answer;
  }
}

// The text starts with the bare step because SubmitAsync puts "&loading_step=" in front. Step
// "login" with isKeyStep true and no log type begins "login&is_key_loading_step=1".
std::string ReportSDK::AppendExtra(const std::string& str, bool isKeyStep, const std::string& logType) const {
  std::string out = str + "&is_key_loading_step=" + (isKeyStep ? "1" : "0");
  if (!logType.empty()) out += "&log_type=" + logType;
  Field(out, "gameid", gameid);
  Field(out, "jailbreak", jailbreak);
  Field(out, "net_type", net_type);
  Field(out, "net_operator", net_operator);
  Field(out, "phone_number", phone_number);
  Field(out, "resolution", resolution);
  Field(out, "is_notify", is_notify);
  Field(out, "total_mem_size", total_mem_size);
  Field(out, "availabel_mem_size", availabel_mem_size);
  Field(out, "total_disk_size", total_disk_size, false);  // raw: the service reads it that way
  Field(out, "availabel_disk_size", availabel_disk_size);
  Field(out, "is_vpn", is_vpn);
  Field(out, "client_ip", client_ip);
  Field(out, "country", country);
  Field(out, "language", language);
  Field(out, "game_ver", game_ver);
  Field(out, "bundle_id", bundle_id);
  Field(out, "op_id", op_id);
  Field(out, "opgame_id", opgame_id);
  Field(out, "server_id", server_id);
  Field(out, "server_type", server_type);
  Field(out, "account", account);
  Field(out, "account_regtime", account_regtime);
  Field(out, "account_first_ingame_time", account_first_ingame_time);
  Field(out, "role_id", role_id);
  Field(out, "role_name", role_name);
  Field(out, "role_level", role_level);
  Field(out, "role_regtime", role_regtime);
  Field(out, "role_power", role_power);
  Field(out, "role_unionid", role_unionid);
  Field(out, "role_paid", role_paid);
  Field(out, "role_type", role_type);
  Field(out, "ad_user", ad_user);
  Field(out, "extra_1", extra_1);
  Field(out, "extra_2", extra_2);
  Field(out, "extra_4", extra_4);
  Field(out, "extra_7", extra_7);
  Field(out, "extra_8", extra_8);
  Field(out, "extra_9", extra_9);
  Field(out, "extra_10", extra_10);
  Field(out, "keldor_id", keldor_id);
  Field(out, "shumei_id", shumei_id);
  Field(out, "fingerprint_id", fingerprint_id);
  Field(out, "client_id", client_id);
  Field(out, "device_id", device_id);
  out += "&battery_remain=" + report_format::Battery(platform::DeviceInfo::batteryLevel());
  return out;
}

void ReportSDK::SubmitAsync(const std::string& str, bool isKeyStep, const std::string& logType) {
  // Checked before collecting, so switched-off reporting makes no SDK calls and queues nothing.
  if (ReportUrl.empty()) return;
  try {
    // Telemetry never stops the client: what was gathered before a failure is sent.
    for (void (ReportSDK::*collect)() : {&ReportSDK::CollectStaticData, &ReportSDK::CollectDynamicData}) {
      // Each collector has its own try, so a failure in the static data does not keep the dynamic
      // data from being gathered.
      try {
        (this->*collect)();
      } catch (const std::exception& e) {
        platform::EngineLog::Exception(std::string("ReportSDK: collecting report data failed: ") + e.what());
      }
    }
    // The clock is read once, so that createtime_local and timestamp agree.
    const double localMs = platform::DeviceInfo::localWallClockMs();
    std::string report = report_format::TimeFields(localMs);
    report += "&time_zone=" + report_format::TimeZone(platform::DeviceInfo::localUtcOffsetMinutes());
    report += "&loading_step=" + AppendExtra(str, isKeyStep, logType);
    // Extra6 is outside the inner try: if it throws, the outer handler logs the failure and this
    // report is not queued.
    report += "&extra_6=" + platform::EscapeURL(Extra6());
    // The queue holds finished text, so account or role fields changed later do not alter reports
    // already waiting.
    queue_.push_back(std::move(report));
    SubmitQueue();
  } catch (const std::exception& e) {
    platform::EngineLog::Exception(std::string("ReportSDK: report for step ") + str + " failed: " + e.what());
  }
}

void ReportSDK::SubmitQueue() {
  // With a request in flight the new report just waits; OnCompleted calls back here after a
  // success.
  if (req || queue_.empty()) return;
  const std::string& head = queue_.front();
  platform::EngineLog::Info("Report step:" + StepOf(head) + " (" + std::to_string(head.size()) + " bytes)");
  if (!warnedPlainUrl_ && ReportUrl.rfind("https://", 0) != 0) {
    // Set once per instance, so the warning is not repeated for each report.
    warnedPlainUrl_ = true;
    platform::EngineLog::Warning("ReportUrl is not HTTPS: client-log reports travel unencrypted");
  }
  // The head stays in queue_ while it is sent, and OnCompleted removes it on success, so a failed
  // send loses nothing.
  req = platform::WebFormRequest::Post(ReportUrl, head,
                                       [this](platform::WebFormRequest& r) { OnCompleted(r); });
  platform::EngineLog::Info("ReportUrl:" + ReportUrl);
}

void ReportSDK::OnCompleted(platform::WebFormRequest& request) {
  // Copied first, because the request may be the object req owns, and releasing req below could
  // end its life.
  const std::string error = request.error();
  platform::EngineLog::Info("Report completed:" + error);
  if (req) {
    req->Dispose();
    // SubmitQueue returns at once while req is set, so the queue would stall without this reset.
    req.reset();
  }
  if (!error.empty()) return;  // the head stays for the next SubmitAsync
  if (!queue_.empty()) queue_.pop_front();
  // With A and B queued, success of A leaves B, which is sent now. Had A failed, the return above
  // would keep both, and a later SubmitAsync for C would send A first.
  SubmitQueue();
}

}  // namespace ReportSDKV1
