#pragma once

namespace yunfan {

// Which way one transfer of the TUN service transport goes.
enum class IoDirection { kWrite, kRead };

}  // namespace yunfan
