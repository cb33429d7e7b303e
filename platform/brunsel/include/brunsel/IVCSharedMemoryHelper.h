/// @file
/// One named shared-memory section as a process sees it: open or not, attached (mapped) or not,
/// and read and written at byte offsets from its start.
///
/// Every typed read and write is bounds-checked: one that does not lie wholly inside the
/// attached section fails and touches nothing. Values are copied byte for byte in the machine's
/// order, so an offset needs no alignment. Nothing here locks: processes that share a section
/// agree on its use through a semaphore of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brunsel/BrunselExport.h"

/// One named shared-memory section, opened or made by name and read and written at bounds-checked
/// byte offsets.
class BRUNSEL_API IVCSharedMemoryHelper {
 public:
  virtual ~IVCSharedMemoryHelper();

  /// Makes a new section of `bytes` bytes (zero-filled, owner-only) and attaches it; false when
  /// the name is refused, a section of that name exists already, or `bytes` is 0. A section's name
  /// lives while any helper of any process has it open, whoever made it: the last one to let it
  /// go (detach, another open, destruction) removes it.
  virtual bool CreateSharedMemory(const std::wstring& name, unsigned int bytes) = 0;
  /// Opening takes only a section of ours: one that another user owns, or that group or others
  /// may write, is refused like one that is not there.
  /// Opens an existing section and attaches its first `bytes` bytes; false when it is smaller.
  virtual bool OpenSharedMemory(const std::wstring& name, unsigned int bytes) = 0;
  /// Opens an existing section at the size it has, without attaching it.
  virtual bool OpenSharedMemoryWithoutSizeCheck(const std::wstring& name) = 0;
  /// The same, then attaches it.
  virtual bool OpenAndAttachSharedMemoryWithoutSizeCheck(const std::wstring& name) = 0;
  /// Writes zeros over the whole attached section.
  virtual bool ResetSharedMemory() = 0;
  /// The section's size in bytes as this helper uses it; 0 when none is open.
  virtual unsigned int GetShmTotalByteSize() const = 0;

  /// Reads a signed 32-bit value at `offset`; false, with `value` untouched, when it does not lie
  /// wholly inside the attached section.
  virtual bool ReadSHMLong(unsigned int offset, std::int32_t& value) const = 0;
  /// Writes a signed 32-bit value at `offset`; false, writing nothing, when it does not lie wholly
  /// inside the attached section.
  virtual bool WriteSHMLong(unsigned int offset, std::int32_t value) = 0;
  /// Reads an unsigned 32-bit value at `offset`; false, with `value` untouched, when it does not
  /// lie wholly inside the attached section.
  virtual bool ReadSHMULong(unsigned int offset, std::uint32_t& value) const = 0;
  /// Writes an unsigned 32-bit value at `offset`; false, writing nothing, when it does not lie
  /// wholly inside the attached section.
  virtual bool WriteSHMULong(unsigned int offset, std::uint32_t value) = 0;
  /// Reads a signed 16-bit value at `offset`; false, with `value` untouched, when it does not lie
  /// wholly inside the attached section.
  virtual bool ReadSHMShort(unsigned int offset, std::int16_t& value) const = 0;
  /// Writes a signed 16-bit value at `offset`; false, writing nothing, when it does not lie wholly
  /// inside the attached section.
  virtual bool WriteSHMShort(unsigned int offset, std::int16_t value) = 0;
  /// Reads a byte at `offset`; false, with `value` untouched, when it does not lie wholly inside
  /// the attached section.
  virtual bool ReadSHMByte(unsigned int offset, std::uint8_t& value) const = 0;
  /// Writes a byte at `offset`; false, writing nothing, when it does not lie wholly inside the
  /// attached section.
  virtual bool WriteSHMByte(unsigned int offset, std::uint8_t value) = 0;
  /// Reads a double at `offset`; false, with `value` untouched, when it does not lie wholly inside
  /// the attached section.
  virtual bool ReadSHMDouble(unsigned int offset, double& value) const = 0;
  /// Writes a double at `offset`; false, writing nothing, when it does not lie wholly inside the
  /// attached section.
  virtual bool WriteSHMDouble(unsigned int offset, double value) = 0;
  /// One byte: 0 is false, anything else true.
  virtual bool ReadSHMBool(unsigned int offset, bool& value) const = 0;
  /// Writes 1 for true, 0 for false, at `offset`; false, writing nothing, outside the section.
  virtual bool WriteSHMBool(unsigned int offset, bool value) = 0;
  /// An 8-bit text ending with a NUL, which must lie within `maxBytes` bytes and the section.
  virtual bool ReadSHMString(unsigned int offset, unsigned int maxBytes,
                             std::string& value) const = 0;
  /// The text and its NUL.
  virtual bool WriteSHMString(unsigned int offset, const std::string& value) = 0;
  /// A field of `length` characters, copied as it is.
  virtual bool ReadSHMCharArray(unsigned int offset, char* buffer, unsigned int length) const = 0;
  /// Writes the `length` characters of the field as they are; false, writing nothing, when they
  /// don't fit.
  virtual bool WriteSHMCharArray(unsigned int offset, const char* buffer, unsigned int length) = 0;
  /// Copies `length` bytes from `offset` into `buffer`; false, copying nothing, when they are not
  /// wholly inside the section.
  virtual bool ReadSHMRaw(unsigned int offset, void* buffer, unsigned int length) const = 0;
  /// Copies `length` bytes from `buffer` to `offset`; false, writing nothing, when they don't fit.
  virtual bool WriteSHMRaw(unsigned int offset, const void* buffer, unsigned int length) = 0;
  /// Writes the bytes of the vector at `offset`; false, writing nothing, when they don't fit.
  virtual bool WriteSHMBuffer(unsigned int offset, const std::vector<std::uint8_t>& buffer) = 0;
  /// Replaces the vector's contents with `length` bytes from `offset`; false, vector untouched,
  /// when they are not wholly inside the section.
  virtual bool ReadSHMBuffer(unsigned int offset, unsigned int length,
                             std::vector<std::uint8_t>& buffer) const = 0;

  /// True when no section is open.
  virtual bool IsNull() const = 0;
  /// Maps the open section; true when it is attached afterwards.
  virtual bool AttachSharedMemory() = 0;
  /// Unmaps and closes the section: the helper is null again.
  virtual bool DetachSharedMemory() = 0;
  /// True when the open section is mapped into this process.
  virtual bool IsSharedMemoryAttached() const = 0;
  /// The offset of an address inside the attached section.
  virtual bool GetShmDataByteOffset(const void* address, unsigned int& offset) const = 0;
  /// The address of an offset inside the attached section, or null.
  virtual void* GetPointerAtOffset(unsigned int offset) const = 0;
};
