#include "platform/media/audio_action_log.h"

namespace platform {

namespace {
std::vector<AudioAction>& Log() {
  static std::vector<AudioAction>* log = new std::vector<AudioAction>();  // never destroyed
  return *log;
}
}  // namespace

void AudioActionLog::Add(AudioAction entry) {
  auto& log = Log();
  if (log.size() >= kMaxEntries) log.erase(log.begin(), log.begin() + kMaxEntries / 2);
  log.push_back(std::move(entry));
}

const std::vector<AudioAction>& AudioActionLog::Entries() { return Log(); }

std::vector<AudioAction> AudioActionLog::Of(const std::string& action) {
  std::vector<AudioAction> out;
  for (const auto& e : Log())
    if (e.action == action) out.push_back(e);
  return out;
}

void AudioActionLog::Clear() { Log().clear(); }

}  // namespace platform
