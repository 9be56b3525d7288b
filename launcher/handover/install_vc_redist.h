// InstallVCRedist: the desktop runtime installer step the hand-over waits for. On this platform
// there is nothing to install: ExitCode stays 0 unless set, so the wait passes at once.
//
// CreateExecuteProcess only describes a process (nothing is started); it logs
// "Process:" + fileName + " " + args. Nothing in the system calls it or Install.
//
// Thread-safety: ExitCode may be read and set from any thread; the rest is stateless.
#pragma once

#include <string>

struct ProcessStartInfo {
  std::string FileName;
  std::string Arguments;
  std::string WorkingDirectory;
  bool WindowHidden = true;
  bool CreateNoWindow = true;
  bool UseShellExecute = false;
  bool RedirectStandardInput = false;
  bool RedirectStandardOutput = false;
  bool RedirectStandardError = false;
};

class InstallVCRedist {
 public:
  InstallVCRedist() = delete;

  static int ExitCode();
  static void SetExitCode(int code);
  static void Install();
  static ProcessStartInfo CreateExecuteProcess(const std::string& fileName, const std::string& args);
};
