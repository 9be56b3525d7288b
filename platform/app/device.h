// Device and graphics facts that reports and crash-report extras read, settable by tests.
// Defaults describe the headless engine (no GPU: graphics API "Null").
//
// Thread-safety: Get/Set/Reset may be called from any thread (a mutex guards the record).
#pragma once

#include <string>

namespace platform {

enum class BatteryStatus : int { Unknown = 0, Charging = 1, Discharging = 2, NotCharging = 3, Full = 4 };

struct DeviceInfo {
  std::string deviceName = "headless";
  std::string deviceType = "Desktop";              // "Handheld", "Console", "Desktop", "Unknown"
  std::string deviceUniqueIdentifier = "00000000000000000000000000000000";
  std::string processorType = "headless CPU";
  int processorFrequency = 0;                      // MHz; 0 when unknown
  bool supportsAccelerometer = false;
  bool supportsGyroscope = false;
  float screenDiagonalInches = 0;                  // 0 when unknown

  std::string graphicsDeviceName = "Null Device";
  std::string graphicsDeviceType = "Null";         // the graphics API in use
  std::string graphicsDeviceVendor = "none";
  std::string graphicsDeviceVersion = "NULL 1.0";
  int graphicsDeviceID = 0;
  int graphicsDeviceVendorID = 0;
  bool supportsASTC = false;
  bool supportsInstancing = false;
  std::string glesVersion;                         // empty off Android

  float batteryLevel = -1;                         // 0..1; -1 when unknown
  BatteryStatus batteryStatus = BatteryStatus::Unknown;

  std::string engineVersion = "1.0.0";
  int pointerSize = static_cast<int>(sizeof(void*));
};

class Device {
 public:
  Device() = delete;
  static DeviceInfo Get();
  static void Set(DeviceInfo info);
  static void Reset();
};

}  // namespace platform
