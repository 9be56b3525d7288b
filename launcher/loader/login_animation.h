// The animation component of a login logo: the clips it can play, by name, with their lengths.
// Object templates name it "Animation" with the fields {"clips": {"clip name": seconds}}; the
// start-up reads the length of the channel's logo clip to time its logo countdown.
//
// Thread-safety: main thread only, like every component. Failure: a clip that is not listed has
// no length (nullopt); a field of the wrong type fails the component's load.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/component.h"

class LoginAnimation : public platform::Component {
 public:
  static constexpr const char* kTypeName = "Animation";
  // Makes the component type known to object templates (idempotent).
  static void RegisterType();

  void ReadFields(const nlohmann::json& fields);
  std::optional<float> ClipLength(const std::string& name) const;
  std::string TypeName() const override { return kTypeName; }

  std::map<std::string, float> clips;
};
