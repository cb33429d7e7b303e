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
  return api.GetSharedMemoryOwner(descriptor, owner, mode) == 0 && S_ISREG(mode) &&
         owner == geteuid() && (mode & (S_IWGRP | S_IWOTH)) == 0;
}

template <typename T>
bool ReadValue(const CVCShmHelper& helper, unsigned int offset, T& value) {
  return helper.ReadSHMRaw(offset, &value, sizeof value);
}

template <typename T>
bool WriteValue(CVCShmHelper& helper, unsigned int offset, T value) {
  return helper.WriteSHMRaw(offset, &value, sizeof value);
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
  m_sharer = getpid();
  return m_share >= 0;
}

bool CVCShmHelper::CreateSharedMemory(const std::wstring& name, unsigned int bytes) {
  Release();
  if (m_api == nullptr || bytes == 0) return false;
  m_systemName = kernel::PosixObjectName(name, kernel::kSharedMemoryNameBytes);
  if (m_systemName.empty() || !TakeShare()) {
    Release();
    return false;
  }
  m_descriptor =
      m_api->OpenSharedMemory(m_systemName.c_str(), O_RDWR | O_CREAT | O_EXCL, kOwnerOnly);
  if (m_descriptor < 0) {
    Release();
    return false;
  }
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
  m_systemName = kernel::PosixObjectName(name, kernel::kSharedMemoryNameBytes);
  if (m_systemName.empty() || !TakeShare()) {
    Release();
    return false;
  }
  m_descriptor = m_api->OpenSharedMemory(m_systemName.c_str(), O_RDWR, 0);
  m_ours = m_descriptor >= 0 && Ours(*m_api, m_descriptor);
  std::uint64_t size = 0;
  if (!m_ours || m_api->GetSharedMemorySize(m_descriptor, size) != 0 || size == 0 ||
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

bool CVCShmHelper::ResetSharedMemory() {
  if (m_view == nullptr) return false;
  std::memset(m_view, 0, m_bytes);
  return true;
}

unsigned int CVCShmHelper::GetShmTotalByteSize() const { return m_bytes; }

char* CVCShmHelper::At(unsigned int offset, std::size_t length) const {
  if (m_view == nullptr || offset > m_bytes || length > m_bytes - offset) return nullptr;
  return static_cast<char*>(m_view) + offset;
}

bool CVCShmHelper::ReadSHMRaw(unsigned int offset, void* buffer, unsigned int length) const {
  const char* from = At(offset, length);
  if (from == nullptr || (buffer == nullptr && length != 0)) return false;
  if (length != 0) std::memcpy(buffer, from, length);
  return true;
}

bool CVCShmHelper::WriteSHMRaw(unsigned int offset, const void* buffer, unsigned int length) {
  char* to = At(offset, length);
  if (to == nullptr || (buffer == nullptr && length != 0)) return false;
  if (length != 0) std::memcpy(to, buffer, length);
  return true;
}

bool CVCShmHelper::ReadSHMLong(unsigned int offset, std::int32_t& value) const {
  return ReadValue(*this, offset, value);
}
bool CVCShmHelper::WriteSHMLong(unsigned int offset, std::int32_t value) {
  return WriteValue(*this, offset, value);
}
bool CVCShmHelper::ReadSHMULong(unsigned int offset, std::uint32_t& value) const {
  return ReadValue(*this, offset, value);
}
bool CVCShmHelper::WriteSHMULong(unsigned int offset, std::uint32_t value) {
  return WriteValue(*this, offset, value);
}
bool CVCShmHelper::ReadSHMShort(unsigned int offset, std::int16_t& value) const {
  return ReadValue(*this, offset, value);
}
bool CVCShmHelper::WriteSHMShort(unsigned int offset, std::int16_t value) {
  return WriteValue(*this, offset, value);
}
bool CVCShmHelper::ReadSHMByte(unsigned int offset, std::uint8_t& value) const {
  return ReadValue(*this, offset, value);
}
bool CVCShmHelper::WriteSHMByte(unsigned int offset, std::uint8_t value) {
  return WriteValue(*this, offset, value);
}
bool CVCShmHelper::ReadSHMDouble(unsigned int offset, double& value) const {
  return ReadValue(*this, offset, value);
}
bool CVCShmHelper::WriteSHMDouble(unsigned int offset, double value) {
  return WriteValue(*this, offset, value);
}

bool CVCShmHelper::ReadSHMBool(unsigned int offset, bool& value) const {
  std::uint8_t byte = 0;
  if (!ReadValue(*this, offset, byte)) return false;
  value = byte != 0;
  return true;
}

bool CVCShmHelper::WriteSHMBool(unsigned int offset, bool value) {
  return WriteValue(*this, offset, static_cast<std::uint8_t>(value ? 1 : 0));
}

bool CVCShmHelper::ReadSHMString(unsigned int offset, unsigned int maxBytes,
                                 std::string& value) const {
  if (m_view == nullptr || offset >= m_bytes) return false;
  const std::size_t room = std::min<std::size_t>(maxBytes, m_bytes - offset);
  const char* from = At(offset, room);
  const void* end = std::memchr(from, '\0', room);
  if (end == nullptr) return false;
  value.assign(from, static_cast<const char*>(end));
  return true;
}

bool CVCShmHelper::WriteSHMString(unsigned int offset, const std::string& value) {
  char* to = At(offset, value.size() + 1);
  if (to == nullptr) return false;
  std::memcpy(to, value.c_str(), value.size() + 1);
  return true;
}

bool CVCShmHelper::ReadSHMCharArray(unsigned int offset, char* buffer, unsigned int length) const {
  return ReadSHMRaw(offset, buffer, length);
}

bool CVCShmHelper::WriteSHMCharArray(unsigned int offset, const char* buffer, unsigned int length) {
  return WriteSHMRaw(offset, buffer, length);
}

bool CVCShmHelper::WriteSHMBuffer(unsigned int offset, const std::vector<std::uint8_t>& buffer) {
  if (buffer.size() > std::numeric_limits<unsigned int>::max()) return false;
  return WriteSHMRaw(offset, buffer.data(), static_cast<unsigned int>(buffer.size()));
}

bool CVCShmHelper::ReadSHMBuffer(unsigned int offset, unsigned int length,
                                 std::vector<std::uint8_t>& buffer) const {
  const char* from = At(offset, length);
  if (from == nullptr) return false;
  buffer.assign(from, from + length);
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

bool CVCShmHelper::GetShmDataByteOffset(const void* address, unsigned int& offset) const {
  if (m_view == nullptr || address == nullptr) return false;
  const auto base = reinterpret_cast<std::uintptr_t>(m_view);
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  if (at < base || at - base >= m_bytes) return false;
  offset = static_cast<unsigned int>(at - base);
  return true;
}

void* CVCShmHelper::GetPointerAtOffset(unsigned int offset) const {
  return offset < m_bytes ? At(offset, 1) : nullptr;
}
