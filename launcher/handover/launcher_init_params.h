// The values the launcher hands to the game's "Main" with the engine message
// "SetInitParamFromLauncher": one argument, an array of 21 values in a fixed order (see
// MakeLauncherInitParams in launcher/handover/hand_over.h). A text that may be null is an
// optional, so a missing server text stays distinct from an empty one.
//
// Header only, so game assemblies can read the array without linking the launcher.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

using LauncherInitValue = std::variant<bool, std::optional<std::string>, std::vector<std::string>>;
using LauncherInitParams = std::vector<LauncherInitValue>;

inline constexpr std::size_t kLauncherInitParamCount = 21;
