#include "brunsel/VCShmHelper.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "kernel/posix_object_name.h"

IVCSharedMemoryHelper::~IVCSharedMemoryHelper() = default;

namespace {

constexpr mode_t kOwnerOnly = 0600;

}  // namespace

CVCShmHelper::CVCShmHelper(std::shared_ptr<IQelWinAPIWrapper> api) : m_api(std::move(api)) {}

CVCShmHelper::~CVCShmHelper() { Release(); }

void CVCShmHelper::Release() {
  if (m_view != nullptr) m_api->UnmapSharedMemory(m_view, m_bytes);
  if (m_descriptor >= 0) m_api->CloseSharedMemory(m_descriptor);
  // A forked child holds the parent's helper too; only the process that made the name removes it.
  if (m_creator != 0 && m_creator == getpid()) m_api->UnlinkSharedMemory(m_systemName.c_str());
  m_systemName.clear();
  m_descriptor = -1;
  m_bytes = 0;
  m_view = nullptr;
  m_creator = 0;
}

bool CVCShmHelper::CreateSharedMemory(const std::wstring& name, unsigned int bytes) {
  Release();
  if (m_api == nullptr || bytes == 0) return false;
  m_systemName = kernel::PosixObjectName(name, kernel::kSharedMemoryNameBytes);
  if (m_systemName.empty()) return false;
  m_descriptor =
      m_api->OpenSharedMemory(m_systemName.c_str(), O_RDWR | O_CREAT | O_EXCL, kOwnerOnly);
  if (m_descriptor < 0) {
    Release();
    return false;
  }
  m_creator = getpid();
  if (m_api->SetSharedMemorySize(m_descriptor, bytes) != 0 || !Map(bytes)) {
    Release();
    return false;
  }
  return true;
}

bool CVCShmHelper::OpenExisting(const std::wstring& name) {
  Release();
  if (m_api == nullptr) return false;
  m_systemName = kernel::PosixObjectName(name, kernel::kSharedMemoryNameBytes);
  if (m_systemName.empty()) return false;
  m_descriptor = m_api->OpenSharedMemory(m_systemName.c_str(), O_RDWR, 0);
  std::uint64_t size = 0;
  if (m_descriptor < 0 || m_api->GetSharedMemorySize(m_descriptor, size) != 0 || size == 0 ||
      size > std::numeric_limits<unsigned int>::max()) {
    Release();
    return false;
  }
  m_bytes = static_cast<unsigned int>(size);
  return true;
}

bool CVCShmHelper::Map(unsigned int bytes) {
  m_view = m_api->MapSharedMemory(m_descriptor, bytes);
  if (m_view == nullptr) return false;
  m_bytes = bytes;
  return true;
}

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

bool CVCShmHelper::IsNull() const { return m_descriptor < 0; }

bool CVCShmHelper::AttachSharedMemory() {
  if (m_descriptor < 0) return false;
  return m_view != nullptr || Map(m_bytes);
}

bool CVCShmHelper::DetachSharedMemory() {
  if (m_descriptor < 0) return false;
  Release();
  return true;
}

bool CVCShmHelper::IsSharedMemoryAttached() const { return m_view != nullptr; }
