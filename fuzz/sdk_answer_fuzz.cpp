// SDK answers: any message from the platform SDK reaches the launcher's answer handler or is
// reported as a failure of the bridge; deep or malformed JSON never overflows the stack.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/thread_helper.h"
#include "fuzz/fuzz_support.h"
#include "launcher/sdk_hooks/sdk_default_hander.h"
#include "sdk/android_call_omnigate.h"
#include "sdk/omnigate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  auto& gate = OmnigateV4::Omnigate::getInstance();
  // The init answer would quit the app on failure: the handler is made already initialised by a
  // first good answer, so every later one takes the ordinary path.
  if (!gate.callbackImp) {
    Core::ThreadHelper::Init();  // answers are handled at once on the main thread, not queued
    gate.callbackImp = std::make_shared<SDKDefaultHander>(false, Core::CallBack<>());
    OmnigateV4::Classes::AndroidCallOmnigate::GetInstance().CallBack(
        R"({"modulename":"platform","methodname":"init","result":"{\"code\":1}"})");
  }
  fuzz::Guarded([&] {
    OmnigateV4::Classes::AndroidCallOmnigate::GetInstance().CallBack(std::string(fuzz::AsText(data, size)));
  });
  return 0;
}
