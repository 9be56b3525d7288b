// The device's gyroscope, as the engine's input reports it: whether the device has one, whether
// it is switched on, how often it samples, and its three readings (rotation rate, unbiased
// rotation rate, acceleration the user gives the device), each in the engine's axes.
//
// The headless engine has no sensor: the readings are what a test or the runner last set.
// Whether the device has a gyroscope is the device fact DeviceInfo::supportsGyroscope (one
// source for both); by default it has none.
//
// Switching on a device without a gyroscope leaves it off. The readings answer zero while the
// gyroscope is off, as a sensor that is not sampled does.
//
// Thread-safety: every getter and setter may be called from any thread (one mutex). Owns only its
// values. Nothing here fails: a non-finite or negative update interval is ignored.
#pragma once

#include "platform/base/math.h"

namespace platform {

class Gyroscope {
 public:
  Gyroscope() = delete;

  static bool supported();
  static void SetSupported(bool supported);  // writes the device fact

  static bool enabled();
  static void SetEnabled(bool enabled);

  // Seconds between samples; default 1/60.
  static float updateInterval();
  static void SetUpdateInterval(float seconds);

  static Vector3 rotationRate();
  static Vector3 rotationRateUnbiased();
  static Vector3 userAcceleration();

  // --- test and runner setters: the readings the sensor would give ---
  static void SetRotationRate(const Vector3& v);
  static void SetRotationRateUnbiased(const Vector3& v);
  static void SetUserAcceleration(const Vector3& v);

  // Off, default interval, zero readings (the device fact is Device::Reset's).
  static void Reset();
};

}  // namespace platform
