/*
 * Keeps one process-wide set of device facts behind a mutex and answers DeviceInfo's static
 * getters from it. The getters made by the macro return the stored value as it is. The native size
 * falls back to App's screen size until one is set, and the clock functions compute live values
 * until SetLocalClock freezes them. Reset puts all facts back to their defaults in one step.
 */
#include "platform/bridge/sdk_device.h"

#include <chrono>
#include <ctime>
#include <mutex>

#include "platform/app/app.h"

namespace platform {

namespace {

struct Facts {
  bool accelerometer = false;
  bool gyroscope = false;
  std::string processorType = "x86_64";
  int processorFrequency = 0;
  float battery = -1.0f;
  std::string gfxName = "Headless";
  std::string gfxType = "Null";
  bool astc = false;
  bool instancing = false;
  int pointerSize = static_cast<int>(sizeof(void*));
  std::optional<std::pair<int, int>> nativeSize;
  // While unset the clock is live and offsetMinutes is not read. Once set, both are answered as
  // stored and time stands still.
  std::optional<double> clockMs;
  int offsetMinutes = 0;
};

std::mutex g_mu;
Facts& F() {
  static Facts f;
  return f;
}

}  // namespace

// The getter copies the member while it holds the lock, so a returned string stays valid after a
// later set.
#define DEVICE_FACT(type, getter, setter, member) \
  type DeviceInfo::getter() {                     \
    std::lock_guard<std::mutex> lock(g_mu);       \
    return F().member;                            \
  }                                               \
  void DeviceInfo::setter(type v) {               \
    std::lock_guard<std::mutex> lock(g_mu);       \
    F().member = std::move(v);                    \
  }
DEVICE_FACT(bool, supportsAccelerometer, SetSupportsAccelerometer, accelerometer)
DEVICE_FACT(bool, supportsGyroscope, SetSupportsGyroscope, gyroscope)
DEVICE_FACT(std::string, processorType, SetProcessorType, processorType)
DEVICE_FACT(int, processorFrequency, SetProcessorFrequency, processorFrequency)
DEVICE_FACT(float, batteryLevel, SetBatteryLevel, battery)
DEVICE_FACT(std::string, graphicsDeviceName, SetGraphicsDeviceName, gfxName)
DEVICE_FACT(std::string, graphicsDeviceType, SetGraphicsDeviceType, gfxType)
DEVICE_FACT(bool, supportsASTC4x4, SetSupportsASTC4x4, astc)
DEVICE_FACT(bool, supportsInstancing, SetSupportsInstancing, instancing)
DEVICE_FACT(int, pointerSize, SetPointerSize, pointerSize)
#undef DEVICE_FACT

int DeviceInfo::mainDisplayNativeWidth() {
  std::lock_guard<std::mutex> lock(g_mu);
  return F().nativeSize ? F().nativeSize->first : App::screenWidth();
}

int DeviceInfo::mainDisplayNativeHeight() {
  std::lock_guard<std::mutex> lock(g_mu);
  return F().nativeSize ? F().nativeSize->second : App::screenHeight();
}

void DeviceInfo::SetMainDisplayNativeSize(int width, int height) {
  std::lock_guard<std::mutex> lock(g_mu);
  F().nativeSize = std::make_pair(width, height);
}

namespace {
// The live local offset in minutes.
int LiveOffsetMinutes(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff counts seconds east of UTC and includes daylight saving at that instant: 28800
  // becomes +480, -12600 becomes -210.
  return static_cast<int>(local.tm_gmtoff / 60);
}
}  // namespace

double DeviceInfo::localWallClockMs() {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (F().clockMs) return *F().clockMs;
  }
  using namespace std::chrono;
  const auto now = system_clock::now();
  const double utcMs = static_cast<double>(duration_cast<microseconds>(now.time_since_epoch()).count()) / 1000.0;
  // The same instant serves for the time and the offset, so the two agree even around a
  // daylight-saving change. At UTC ms 0 with +480 the result is 28800000, local 08:00.
  return utcMs + LiveOffsetMinutes(system_clock::to_time_t(now)) * 60000.0;
}

int DeviceInfo::localUtcOffsetMinutes() {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (F().clockMs) return F().offsetMinutes;
  }
  return LiveOffsetMinutes(std::time(nullptr));
}

void DeviceInfo::SetLocalClock(std::optional<double> localMs, int utcOffsetMinutes) {
  std::lock_guard<std::mutex> lock(g_mu);
  F().clockMs = localMs;
  F().offsetMinutes = utcOffsetMinutes;
}

void DeviceInfo::Reset() {
  std::lock_guard<std::mutex> lock(g_mu);
  F() = Facts{};
}

}  // namespace platform
