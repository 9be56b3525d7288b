// Device facts that the SDK tools and the client-log reporter read from the
// engine, all settable by tests: sensors, processor, battery, graphics device,
// the main display's native size, and the local wall clock with its UTC offset.
//
// Defaults describe the headless x86 machine (no sensors, no battery: an
// "emulator"); the clock defaults to the live system clock and the process's
// local time zone.
//
// Thread-safety: every getter and setter may be called from any thread (one
// mutex guards the values). Nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class DeviceInfo {
 public:
  DeviceInfo() = delete;

  static bool supportsAccelerometer();  // default false
  static void SetSupportsAccelerometer(bool v);
  static bool supportsGyroscope();  // default false
  static void SetSupportsGyroscope(bool v);
  static std::string processorType();  // default "x86_64"
  static void SetProcessorType(std::string v);
  static int processorFrequency();  // MHz, default 0
  static void SetProcessorFrequency(int mhz);
  // 0..1, or -1 when the engine has no value (the default).
  static float batteryLevel();
  static void SetBatteryLevel(float v);

  static std::string graphicsDeviceName();  // default "Headless"
  static void SetGraphicsDeviceName(std::string v);
  static std::string graphicsDeviceType();  // the graphics API in use, default "Null"
  static void SetGraphicsDeviceType(std::string v);
  static bool supportsASTC4x4();  // default false
  static void SetSupportsASTC4x4(bool v);
  static bool supportsInstancing();  // default false
  static void SetSupportsInstancing(bool v);
  static int pointerSize();  // bytes, default sizeof(void*)
  static void SetPointerSize(int bytes);

  // The main display's native size in pixels; default App's screen size.
  static int mainDisplayNativeWidth();
  static int mainDisplayNativeHeight();
  static void SetMainDisplayNativeSize(int width, int height);

  // The local wall-clock time as milliseconds since 1970-01-01 00:00 read without
  // a time-zone correction (local 00:00 of 1970-01-01 is 0), and the local offset
  // from UTC in minutes (+480 for UTC+8).
  static double localWallClockMs();
  static int localUtcOffsetMinutes();
  // Freezes the clock at localMs with the given offset; nullopt goes back to live.
  static void SetLocalClock(std::optional<double> localMs, int utcOffsetMinutes = 0);

  static void Reset();
};

}  // namespace platform
