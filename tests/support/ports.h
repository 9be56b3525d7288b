// Loopback ports for the servers a test or benchmark starts: a free port, and whether something
// listens on one. Thread-safe (no shared state); a port found free may be taken by another
// process before it is bound, so launchers retry on a bind failure.
#pragma once

namespace test_support {

// A TCP port on 127.0.0.1 that was free a moment ago (0 when none could be had).
int FreePort();

// Whether something accepts connections on 127.0.0.1:port now.
bool PortOpen(int port);

// Polls PortOpen until it holds or `timeout_ms` has passed; answers whether it holds.
bool WaitForPort(int port, int timeout_ms = 10000);

}  // namespace test_support
