// The client-log reporter: one report per start-up step (and per step the game
// code chooses), queued in memory and sent one at a time, in order, as an engine
// form POST to ReportUrl.
//
// A report is one query text: the time fields, the step part (the step, the key
// flag, the log type, the non-empty fields of the table below, the battery) and
// the processor record extra_6. Device and id data are asked from the SDK and the
// engine only once the SDK is initialised, and only while CanCollectPrivacy
// allows it; account and role fields are set by the game code.
//
// Failures: SubmitAsync never throws. A failure while collecting report data is
// logged and the report is queued with what was gathered (the static collection
// is then tried again at the next report). A failed POST keeps the report at the
// head of the queue; nothing more is sent until the next SubmitAsync, which sends
// it first. The log names the step and the length of a report, never its
// content (it holds phone numbers, accounts and device ids).
//
// Ownership: the process-wide instance (GetInstance) owns its queue and its
// request. Thread-safety: main thread only (the engine completes web requests
// there).
#pragma once

#include <deque>
#include <memory>
#include <string>

namespace platform {
class WebFormRequest;
}

namespace ReportSDKV1 {

class ReportSDK {
 public:
  // The deployment setting for the client-log endpoint: an HTTPS address whose
  // path is "/clientlog". Empty (the default here) leaves reporting off.
  static inline std::string DefaultReportUrl;

  static ReportSDK& GetInstance();
  static std::unique_ptr<ReportSDK> instance;

  ReportSDK();
  ~ReportSDK();
  ReportSDK(const ReportSDK&) = delete;
  ReportSDK& operator=(const ReportSDK&) = delete;

  // Builds the report for step `str` and queues it; starts sending when nothing
  // is in flight. Nothing at all while ReportUrl is empty. `str` and `logType`
  // enter the report as they are (unescaped).
  void SubmitAsync(const std::string& str, bool isKeyStep, const std::string& logType);

  bool CanCollectPrivacy() const { return canCollectPrivacy_; }
  // Setting it makes the next report collect the static data again.
  void SetCanCollectPrivacy(bool value);

  std::string ReportUrl;

  // Set by the launcher from the SDK's client address answer.
  std::string client_ip;
  // Set by the game code.
  std::string server_id, server_type, account, account_regtime, account_first_ingame_time;
  std::string role_id, role_name, role_level, role_regtime, role_power, role_unionid, role_paid, role_type;
  std::string ad_user, extra_1, extra_2, extra_4, extra_8, extra_9, extra_10;
  // Asked from the SDK until known.
  std::string keldor_id, shumei_id, fingerprint_id, client_id, device_id;
  // From the SDK's device data ("available_disk_size").
  std::string availabel_disk_size;

  // Reports waiting (the head is the one being sent or to be sent next).
  const std::deque<std::string>& Queue() const { return queue_; }
  bool InFlight() const { return req != nullptr; }

  // Tests: drops the instance (its request is released first).
  static void ResetForTests();

 private:
  std::string AppendExtra(const std::string& str, bool isKeyStep, const std::string& logType) const;
  void CollectStaticData();
  void CollectDynamicData();
  void SubmitQueue();
  void OnCompleted(platform::WebFormRequest& request);
  std::string GetGLVersion() const;
  std::string GetVersionCode_Android() const;  // no caller; kept for the game code's builds
  std::string Extra6() const;
  std::string Extra7() const;

  // guarded by the main thread
  std::deque<std::string> queue_;
  std::shared_ptr<platform::WebFormRequest> req;
  bool canCollectPrivacy_ = true;
  bool updateStaticInfomation = true;
  bool warnedPlainUrl_ = false;
  std::string deviceInfomation;  // never set; adds nothing

  // Collected fields.
  std::string gameid, jailbreak, net_type, net_operator, phone_number, resolution, is_notify;
  std::string total_mem_size, availabel_mem_size, total_disk_size, is_vpn, country, language;
  std::string game_ver, bundle_id, op_id, opgame_id, extra_7;
};

// Pieces of the report text, for the reporter and its tests.
namespace report_format {
// "GMT +8", "GMT 0", "GMT -3": whole hours of the offset, truncated toward zero.
std::string TimeZone(int utcOffsetMinutes);
// Up to seven significant digits: 0.85 -> "0.85", 1 -> "1", -1 -> "-1".
std::string Battery(float level);
// The diagonal in inches with one decimal, rounded half to even.
std::string ScreenInch(int widthPx, int heightPx, float dpi);
// "&createtime_local=yyyy-MM-dd HH:mm:ss&timestamp=N" from the local wall clock.
std::string TimeFields(double localWallClockMs);
}  // namespace report_format

}  // namespace ReportSDKV1
