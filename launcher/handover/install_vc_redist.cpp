/*
 * Keeps the installer's exit code in one process-wide atomic, which the hand-over polls each
 * frame, and fills in process descriptions for a caller to use.
 */
#include "launcher/handover/install_vc_redist.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "foundation/logger.h"

namespace {
std::atomic<int> g_exitCode{0};
}

int InstallVCRedist::ExitCode() { return g_exitCode.load(); }
void InstallVCRedist::SetExitCode(int code) { g_exitCode.store(code); }
void InstallVCRedist::Install() {}

ProcessStartInfo InstallVCRedist::CreateExecuteProcess(const std::string& fileName,
                                                       const std::string& args) {
  Core::Logger::Log("Process:" + fileName + " " + args);
  ProcessStartInfo info;
  info.FileName = fileName;
  info.Arguments = args;
  // With an error code, a failed directory lookup leaves WorkingDirectory empty instead of
  // throwing.
  std::error_code ec;
  info.WorkingDirectory = std::filesystem::current_path(ec).string();
  return info;
}
