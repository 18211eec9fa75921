#pragma once

#include <nlohmann/json_fwd.hpp>

#include "codec/encodable_value.h"

// The channel value of a JSON value as the standard codec carries it: an integer becomes a
// 32-bit value when it fits and a 64-bit one otherwise, an object a map with string keys. Meant
// for maps the application builds, such as RealityConfig::toJson(); it recurses once per level.
yunfan::EncodableValue encodableFromJson(const nlohmann::ordered_json& json);
