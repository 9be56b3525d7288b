// The launcher's name for the engine's animation component (platform/assets/animation.h): a login
// logo's "Animation" with its clips by name. The start-up reads the length of the channel's logo
// clip to time its logo countdown; LoginAnimation::RegisterType() makes object templates know it.
#pragma once

#include "platform/assets/animation.h"

using LoginAnimation = platform::Animation;
