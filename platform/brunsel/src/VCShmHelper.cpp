/*
 * Creates, opens, maps and releases a named section on POSIX, with the system calls made through
 * m_api. The order is a share of the name, then the descriptor, then the view; Release undoes it
 * from the view back. Create and open start with Release, so an object holds one section at a
 * time, and their failures end in it, so nothing half open is left.
 */
#include "brunsel/VCShmHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "kernel/name_share.h"
#include "kernel/posix_object_name.h"

IVCSharedMemoryHelper::~IVCSharedMemoryHelper() = default;

namespace {

constexpr mode_t kOwnerOnly = 0600;

// A section is ours when we own it and nobody else may write it: another user's could be
// truncated under our view (the next touch of a page then ends the process with SIGBUS).
bool Ours(IQelWinAPIWrapper& api, int descriptor) {
  uid_t owner = 0;
  mode_t mode = 0;
  // Only write permission for others disqualifies: mode 0644 passes, 0620 does not.
  return api.GetSharedMemoryOwner(descriptor, owner, mode) == 0 && S_ISREG(mode) &&
         owner == geteuid() && (mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

CVCShmHelper::CVCShmHelper(std::shared_ptr<IQelWinAPIWrapper> api) : m_api(std::move(api)) {}

CVCShmHelper::~CVCShmHelper() { Release(); }

void CVCShmHelper::Release() {
  if (m_view != nullptr) m_api->UnmapSharedMemory(m_view, m_bytes);
  if (m_descriptor >= 0) m_api->CloseSharedMemory(m_descriptor);
  if (m_share >= 0) {
    // The last share of any process removes the name; a section that was refused (another
    // user's) is never ours to remove.
    const bool last = kernel::IsLastNameShare(m_share, m_sharer);
    if (last && m_ours) m_api->UnlinkSharedMemory(m_systemName.c_str());
    kernel::LeaveNameShare(m_share, m_sharer, kernel::NamedObjectKind::kSharedMemory, m_systemName,
                           last);
  }
  // Cleared only now, because both the unlink and the leaving of the share need the name.
  m_systemName.clear();
  m_descriptor = -1;
  m_bytes = 0;
  m_view = nullptr;
  m_share = -1;
  m_sharer = 0;
  m_ours = false;
}

bool CVCShmHelper::TakeShare() {
  m_share = kernel::TakeNameShare(kernel::NamedObjectKind::kSharedMemory, m_systemName);
  // Kept from the moment of taking: after a fork the child's copy still holds the parent's id.
  m_sharer = getpid();
  return m_share >= 0;
}

bool CVCShmHelper::CreateSharedMemory(const std::wstring& name, unsigned int bytes) {
  Release();
  if (m_api == nullptr || bytes == 0) return false;
  m_systemName = kernel::PosixSharedMemoryName(name);
  if (m_systemName.empty() || !TakeShare()) {
    Release();
    return false;
  }
  // O_EXCL makes this fail when the name exists, so a section in use is never resized.
  m_descriptor =
      m_api->OpenSharedMemory(m_systemName.c_str(), O_RDWR | O_CREAT | O_EXCL, kOwnerOnly);
  if (m_descriptor < 0) {
    Release();
    return false;
  }
  // Set only once the exclusive create has succeeded: if it fails, Release must not unlink the
  // section that already has the name.
  m_ours = true;
  if (m_api->SetSharedMemorySize(m_descriptor, bytes) != 0 || !Map(bytes)) {
    Release();
    return false;
  }
  return true;
}

bool CVCShmHelper::OpenExisting(const std::wstring& name) {
  Release();
  if (m_api == nullptr) return false;
  m_systemName = kernel::PosixSharedMemoryName(name);
  if (m_systemName.empty() || !TakeShare()) {
    Release();
    return false;
  }
  m_descriptor = m_api->OpenSharedMemory(m_systemName.c_str(), O_RDWR, 0);
  m_ours = m_descriptor >= 0 && Ours(*m_api, m_descriptor);
  std::uint64_t size = 0;
  // Size 0 is what an object shows between its creation and its sizing. A size of 4294967296 would
  // become 0 in the cast below.
  if (!m_ours || m_api->GetSharedMemorySize(m_descriptor, size) != 0 || size == 0 ||
      size > std::numeric_limits<unsigned int>::max()) {
    Release();
    return false;
  }
  m_bytes = static_cast<unsigned int>(size);
  return true;
}

// Sets m_bytes to the mapped length, which Release needs for the unmap; on failure it keeps its
// old value.
bool CVCShmHelper::Map(unsigned int bytes) {
  m_view = m_api->MapSharedMemory(m_descriptor, bytes);
  if (m_view == nullptr) return false;
  m_bytes = bytes;
  return true;
}

bool CVCShmHelper::IsNull() const { return m_descriptor < 0; }

// Maps a section that was opened without a view; with a view already there it does nothing and
// succeeds.
bool CVCShmHelper::AttachSharedMemory() {
  if (m_descriptor < 0) return false;
  return m_view != nullptr || Map(m_bytes);
}

// Gives up the descriptor and the share too, not just the view, so AttachSharedMemory fails until
// the section is opened again.
bool CVCShmHelper::DetachSharedMemory() {
  if (m_descriptor < 0) return false;
  Release();
  return true;
}

bool CVCShmHelper::IsSharedMemoryAttached() const { return m_view != nullptr; }
