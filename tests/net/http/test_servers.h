// The old names of the HTTP suite's servers and helpers, kept for the suites that still use them;
// they are the test-support library's (tests/support).
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/http_servers.h"
#include "tests/support/ports.h"
#include "tests/support/temp_folder.h"

namespace http_test {
using test_support::Child;
using test_support::FreePort;
using test_support::MakeTempDir;
using test_support::NginxServer;
using test_support::ScriptedServer;
using test_support::TestCertificates;
using test_support::WaitForPort;
inline void WriteFile(const std::string& path, const std::string& data) { test_support::WriteFile(path, data); }
}  // namespace http_test
