// Sections on Windows: named file mappings on the paging file, every call through the seam.
#include "brunsel/VCShmHelper.h"

#include <limits>

IVCSharedMemoryHelper::~IVCSharedMemoryHelper() = default;

CVCShmHelper::CVCShmHelper(std::shared_ptr<IQelWinAPIWrapper> api) : m_api(std::move(api)) {}

CVCShmHelper::~CVCShmHelper() { Release(); }

// The view goes before the handle. No name is removed here, as the system drops a mapping once its
// last handle and view are gone.
void CVCShmHelper::Release() {
  if (m_view != nullptr) m_api->UnmapSharedMemory(m_view);
  if (m_mapping != nullptr) m_api->CloseSharedMemory(m_mapping);
  m_mapping = nullptr;
  m_bytes = 0;
  m_view = nullptr;
}

bool CVCShmHelper::CreateSharedMemory(const std::wstring& name, unsigned int bytes) {
  Release();
  if (m_api == nullptr || bytes == 0 || name.empty()) return false;
  // A handle comes back for an existing name too; only the last error tells the cases apart, so no
  // other call may come between.
  m_mapping = m_api->CreateSharedMemory(name.c_str(), bytes);
  // A section of that name exists already: it is not made again, as on POSIX.
  if (m_mapping != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    // Closes just our handle: the existing section stays with its other holders.
    Release();
    return false;
  }
  if (m_mapping == nullptr || !Map(bytes)) {
    Release();
    return false;
  }
  return true;
}

bool CVCShmHelper::OpenExisting(const std::wstring& name) {
  Release();
  if (m_api == nullptr || name.empty()) return false;
  m_mapping = m_api->OpenSharedMemory(name.c_str());
  if (m_mapping == nullptr) return false;
  std::uint64_t size = 0;
  // Sizes that unsigned int can't hold are refused, not cut short by the cast below.
  if (!m_api->GetSharedMemorySize(m_mapping, size) || size == 0 ||
      size > std::numeric_limits<unsigned int>::max()) {
    Release();
    return false;
  }
  m_bytes = static_cast<unsigned int>(size);
  return true;
}

// `bytes` may be less than the section's size; m_bytes then becomes the view's length, which
// bounds every access by offset.
bool CVCShmHelper::Map(unsigned int bytes) {
  m_view = m_api->MapSharedMemory(m_mapping, bytes);
  if (m_view == nullptr) return false;
  m_bytes = bytes;
  return true;
}

bool CVCShmHelper::IsNull() const { return m_mapping == nullptr; }

bool CVCShmHelper::AttachSharedMemory() {
  if (m_mapping == nullptr) return false;
  return m_view != nullptr || Map(m_bytes);
}

// Closes the mapping as well as the view, so a later AttachSharedMemory fails until a new open or
// create.
bool CVCShmHelper::DetachSharedMemory() {
  if (m_mapping == nullptr) return false;
  Release();
  return true;
}

bool CVCShmHelper::IsSharedMemoryAttached() const { return m_view != nullptr; }
