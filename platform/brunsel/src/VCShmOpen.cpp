// Opening a section that exists: the same on every platform, over each platform's OpenExisting
// (the section and its size) and Map (its view).
#include "brunsel/VCShmHelper.h"

bool CVCShmHelper::OpenSharedMemory(const std::wstring& name, unsigned int bytes) {
  // A view beyond the section's end would fault on first touch: the section must hold it all.
  if (bytes == 0 || !OpenExisting(name) || m_bytes < bytes || !Map(bytes)) {
    Release();
    return false;
  }
  return true;
}

bool CVCShmHelper::OpenSharedMemoryWithoutSizeCheck(const std::wstring& name) {
  return OpenExisting(name);
}

bool CVCShmHelper::OpenAndAttachSharedMemoryWithoutSizeCheck(const std::wstring& name) {
  if (!OpenExisting(name) || !Map(m_bytes)) {
    Release();
    return false;
  }
  return true;
}
