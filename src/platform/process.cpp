/*
 * Turns a machine name into a fixed-width tag by hashing its bytes to 32 bits.
 */
#include "platform/process.h"

#include <cstdint>
#include <cstdio>

namespace velmo::platform {

std::string machine_tag_of(std::string_view machine_name) {
  std::uint32_t hash = 2166136261u;  // FNV-1a: stable across runs and builds
  // Through unsigned char, so bytes above 127 are not sign-extended.
  for (const char c : machine_name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char tag[16];
  std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(hash));
  return tag;
}

}  // namespace velmo::platform
