// The section's bytes, read and written by offset: the same on every platform, once a view is
// mapped.
#include "brunsel/VCShmHelper.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Copies the value byte by byte through ReadSHMRaw, so the offset needs no alignment and the bytes
// are taken in the machine's own order. Out of bounds, `value` keeps what it had.
template <typename T>
bool ReadValue(const CVCShmHelper& helper, unsigned int offset, T& value) {
  return helper.ReadSHMRaw(offset, &value, sizeof value);
}

template <typename T>
bool WriteValue(CVCShmHelper& helper, unsigned int offset, T value) {
  return helper.WriteSHMRaw(offset, &value, sizeof value);
}

}  // namespace

// Zeroes the whole view from offset 0, a header included if the section has one;
// CVCShmHeader::ResetSharedMemory therefore comes here only for a section without a header.
bool CVCShmHelper::ResetSharedMemory() {
  if (m_view == nullptr) return false;
  std::memset(m_view, 0, m_bytes);
  return true;
}

// After a mapping this is the size of the view, not of the section: OpenSharedMemory with 100
// bytes on a section of 4096 gives 100. After OpenExisting alone it is the section's size, though
// no view exists yet.
unsigned int CVCShmHelper::GetShmTotalByteSize() const { return m_bytes; }

// The bounds check behind the reads and writes here. The length is compared with what is left
// after the offset, since offset + length could wrap. With 100 bytes, offset 96 and length 8, 8 >
// 4 gives null. Offset 100 with length 0 passes and gives the address one past the end, which must
// not be dereferenced.
char* CVCShmHelper::At(unsigned int offset, std::size_t length) const {
  if (m_view == nullptr || offset > m_bytes || length > m_bytes - offset) return nullptr;
  return static_cast<char*>(m_view) + offset;
}

bool CVCShmHelper::ReadSHMRaw(unsigned int offset, void* buffer, unsigned int length) const {
  const char* from = At(offset, length);
  // A null buffer is accepted for zero bytes, as an empty vector's data() may be null; memcpy is
  // skipped then, because it must not get a null pointer even for length 0.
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
  // Read as a byte first: another process may have stored something other than 0 or 1, and a bool
  // holding such a value is undefined behaviour. Any nonzero byte counts as true.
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
  // The search ends at `maxBytes` or at the end of the view, whichever is nearer: at offset 90 of
  // 100 with maxBytes 32, ten bytes are searched. Without a terminator among them the read fails
  // and `value` is unchanged; maxBytes 0 fails too.
  const std::size_t room = std::min<std::size_t>(maxBytes, m_bytes - offset);
  const char* from = At(offset, room);
  const void* end = std::memchr(from, '\0', room);
  if (end == nullptr) return false;
  value.assign(from, static_cast<const char*>(end));
  return true;
}

bool CVCShmHelper::WriteSHMString(unsigned int offset, const std::string& value) {
  // The terminator needs room as well: "abc" takes 4 bytes, so at offset 97 of 100 it is refused
  // and nothing is written. A string with a null inside is stored whole, but ReadSHMString stops
  // at the first null.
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
  // Checked before the cast, which would cut a size of 4294967297 down to 1 and report success for
  // a single byte.
  if (buffer.size() > std::numeric_limits<unsigned int>::max()) return false;
  return WriteSHMRaw(offset, buffer.data(), static_cast<unsigned int>(buffer.size()));
}

bool CVCShmHelper::ReadSHMBuffer(unsigned int offset, unsigned int length,
                                 std::vector<std::uint8_t>& buffer) const {
  // The bounds are checked before the vector grows, so an oversized length fails without an
  // allocation and leaves `buffer` as it was.
  const char* from = At(offset, length);
  if (from == nullptr) return false;
  buffer.assign(from, from + length);
  return true;
}

bool CVCShmHelper::GetShmDataByteOffset(const void* address, unsigned int& offset) const {
  if (m_view == nullptr || address == nullptr) return false;
  const auto base = reinterpret_cast<std::uintptr_t>(m_view);
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  // The address just past the view is refused, unlike in At. With a base of 0x1000 and 0x100
  // bytes, 0x10FF gives offset 255 and 0x1100 fails. Testing `at < base` first keeps the
  // subtraction from wrapping.
  if (at < base || at - base >= m_bytes) return false;
  offset = static_cast<unsigned int>(at - base);
  return true;
}

void* CVCShmHelper::GetPointerAtOffset(unsigned int offset) const {
  // At least one byte must lie behind the pointer, so an offset equal to the size gives null. The
  // pointer is good only until the view is released.
  return offset < m_bytes ? At(offset, 1) : nullptr;
}
