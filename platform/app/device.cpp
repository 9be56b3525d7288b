#include "platform/app/device.h"

#include <mutex>

namespace platform {
namespace {
struct DeviceState {
  std::mutex mu;
  DeviceInfo info;  // guarded by mu
};
DeviceState& S() {
  static DeviceState* s = new DeviceState;  // read by reports during exit; never destroyed
  return *s;
}
}  // namespace

DeviceInfo Device::Get() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().info;
}

void Device::Set(DeviceInfo info) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().info = std::move(info);
}

void Device::Reset() { Set(DeviceInfo{}); }

}  // namespace platform
