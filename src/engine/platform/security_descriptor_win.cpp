/*
 * Converts an SDDL string into a security descriptor in LocalAlloc memory, which the returned
 * owner frees; the owner is empty when conversion fails.
 */
#include "engine/platform/security_descriptor_win.h"

#include <sddl.h>

namespace yunfan {

UniqueLocalMemory SecurityDescriptorFromSddl(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return UniqueLocalMemory();
  }
  return UniqueLocalMemory(descriptor);
}

}  // namespace yunfan
