// Starting a scripted peer on free ports until it says "ready".
#include "tests/support/ready_peer.h"

#include "tests/support/ports.h"

namespace test_support {

bool StartReadyPeer(Child& child, int portCount,
                    const std::function<std::vector<std::string>(const std::vector<int>& ports)>& argvFor,
                    int timeout_ms) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<int> ports;
    for (int i = 0; i < portCount; ++i) ports.push_back(FreePort());
    if (!child.Start(argvFor(ports), true, true)) return false;
    if (child.FirstLine(timeout_ms) == "ready") return true;
  }
  return false;
}

}  // namespace test_support
