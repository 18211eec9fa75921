#pragma once

#include "codec/encodable_value.h"

namespace yunfan {

// The profile map the engine tests connect with, as the bridge channel sends it.
inline EncodableMap SampleProfileMap(const char* capture_mode = "systemProxy") {
  return {
      {"address", "vless.example.com"},
      {"port", 443},
      {"uuid", "0f8e6c58-3a1c-4d5e-9b7a-2c4d6e8f0a1b"},
      {"sni", "www.example.com"},
      {"public_key", "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0"},
      {"short_id", "6ba85179e30d4fc2"},
      {"flow", "xtls-rprx-vision"},
      {"routing_mode", "smart"},
      {"capture_mode", capture_mode},
  };
}

// The same map with `key` set to `value`.
inline EncodableValue SampleProfileWith(const char* capture_mode, const char* key,
                                        EncodableValue value) {
  EncodableMap map = SampleProfileMap(capture_mode);
  map.insert_or_assign(EncodableValue(key), std::move(value));
  return map;
}

}  // namespace yunfan
