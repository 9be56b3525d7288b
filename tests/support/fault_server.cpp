// Starts the fault server script and reads its port.
#include "tests/support/fault_server.h"

#include <cstdlib>
#include <vector>

#include "tests/support/ports.h"

namespace test_support {

// Runs the Python fault server as a child and takes the first line of its captured stdout as the
// port. A timeout or unreadable line gives 0 from atoi, and a port that WaitForPort rejects is set
// back to 0, which makes Base() empty.
bool FaultServer::Start(const std::string& root, const Options& o) {
  port_ = 0;
  std::vector<std::string> argv{"/usr/bin/python3", std::string(RT_SOURCE_DIR) + "/tests/support/fault_server.py",
                                root};
  if (!o.script.empty()) argv.insert(argv.end(), {"--script", o.script});
  if (!o.log.empty()) argv.insert(argv.end(), {"--log", o.log});
  if (o.pathModes) argv.push_back("--path-modes");
  if (!child_.Start(argv, true, false)) return false;
  port_ = std::atoi(child_.FirstLine(10000).c_str());
  if (port_ <= 0 || !WaitForPort(port_, 10000)) port_ = 0;
  return port_ > 0;
}

std::string FaultServer::Base() const { return port_ > 0 ? "http://127.0.0.1:" + std::to_string(port_) : ""; }

}  // namespace test_support
