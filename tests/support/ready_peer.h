// Starting a scripted peer that binds the loopback ports it is given and prints "ready" once it
// listens (the DNS-over-HTTPS and WebSocket peers). A port found free may be taken by another
// process before the peer binds it; the peer then exits without "ready" and is started again on
// other free ports. Not thread-safe: one owner thread, like Child.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace test_support {

// Starts `child` with argvFor(ports), `ports` being `portCount` free ports, until it prints
// "ready" (at most three tries of `timeout_ms` each). Its stdout is captured and its stdin piped.
// Answers whether it became ready; argvFor is called once per try, with that try's ports.
bool StartReadyPeer(Child& child, int portCount,
                    const std::function<std::vector<std::string>(const std::vector<int>& ports)>& argvFor,
                    int timeout_ms = 15000);

}  // namespace test_support
