#pragma once

#include <filesystem>
#include <string>

#include "support/temporary_directory.h"

namespace yunfan::testing {

// A fresh TUN endpoint for a server in a test: a pipe name nobody else uses, or a socket path
// in a temporary folder that goes away with this object.
class TestTunEndpoint {
 public:
  TestTunEndpoint();

  const std::string& name() const { return name_; }

 private:
  TemporaryDirectory directory_;
  std::string name_;
};

// The running test program, as the system names it.
std::filesystem::path ThisExecutable();

}  // namespace yunfan::testing
