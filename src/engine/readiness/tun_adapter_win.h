#pragma once

#include <cstdint>

struct _IP_ADAPTER_ADDRESSES_LH;

namespace yunfan {

// The interface index of the last adapter in the list named exactly "Yunfan" that is up; 0 when
// there is none.
std::uint32_t TunAdapterIndex(const _IP_ADAPTER_ADDRESSES_LH* adapters);

}  // namespace yunfan
