/*
 * Writes the line to standard error and flushes it at once.
 */
#include <cstdio>

#include "service/service_log.h"

namespace yunfan {

void LogServiceEvent(const std::string& text) {
  std::fprintf(stderr, "yunfan_service: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace yunfan
