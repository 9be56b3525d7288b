/*
 * Answers sensor questions from stored values, gated by two conditions: the gyroscope's own switch
 * and the supportsGyroscope fact kept by Device. The three readings share one getter and one
 * setter, which pick the field by pointer to member. Where both locks are needed, the gyroscope's
 * mutex is taken first and Device's inside it; Device never calls back here, so the order cannot
 * invert.
 */
#include "platform/app/gyroscope.h"

#include <cmath>
#include <mutex>

#include "platform/app/device.h"

namespace platform {
namespace {

constexpr float kDefaultInterval = 1.0f / 60;

struct GyroState {
  std::mutex mu;
  // guarded by mu
  bool enabled = false;
  float interval = kDefaultInterval;
  Vector3 rate, unbiased, acceleration;
};

GyroState& S() {
  static GyroState* s = new GyroState;  // may be read during exit; never destroyed
  return *s;
}

// Support is checked on each read, so a device fact changed after switching on silences the
// readings at once.
Vector3 Reading(Vector3 GyroState::*field) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.enabled || !Device::Get().supportsGyroscope) return Vector3::zero();
  return s.*field;
}

// Stores the value even while the gyroscope is off; it shows once the gyroscope is on.
void SetReading(Vector3 GyroState::*field, const Vector3& v) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  s.*field = v;
}

}  // namespace

bool Gyroscope::supported() { return Device::Get().supportsGyroscope; }

void Gyroscope::SetSupported(bool supported) {
  DeviceInfo info = Device::Get();
  info.supportsGyroscope = supported;
  Device::Set(std::move(info));
}

bool Gyroscope::enabled() {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.enabled && Device::Get().supportsGyroscope;
}

void Gyroscope::SetEnabled(bool enabled) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  // Support counts at the time of the call: a request refused here is not remembered, so granting
  // support later needs another SetEnabled(true).
  s.enabled = enabled && Device::Get().supportsGyroscope;
}

float Gyroscope::updateInterval() {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.interval;
}

void Gyroscope::SetUpdateInterval(float seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return;
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  s.interval = seconds;
}

Vector3 Gyroscope::rotationRate() { return Reading(&GyroState::rate); }
Vector3 Gyroscope::rotationRateUnbiased() { return Reading(&GyroState::unbiased); }
Vector3 Gyroscope::userAcceleration() { return Reading(&GyroState::acceleration); }

void Gyroscope::SetRotationRate(const Vector3& v) { SetReading(&GyroState::rate, v); }
void Gyroscope::SetRotationRateUnbiased(const Vector3& v) { SetReading(&GyroState::unbiased, v); }
void Gyroscope::SetUserAcceleration(const Vector3& v) { SetReading(&GyroState::acceleration, v); }

void Gyroscope::Reset() {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  s.enabled = false;
  s.interval = kDefaultInterval;
  s.rate = s.unbiased = s.acceleration = Vector3::zero();
}

}  // namespace platform
