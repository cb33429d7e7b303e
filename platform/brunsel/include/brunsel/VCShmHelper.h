// Shared-memory sections on POSIX shared memory: the wide name becomes the object name
// "/<UTF-8 of name>" (refused when it is not one valid object name), and every system call goes
// through the wrapper the helper is given. A helper without a wrapper opens nothing.
//
// On Windows a section is a named file mapping on the paging file, its name the wide name as it
// is (an empty one refused); the system removes it with its last handle. A section's size is
// what the system reports of it (NtQuerySection): the size it was made with on Windows, whole
// pages under Wine.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <memory>
#include <string>

#include "brunsel/BrunselExport.h"
#include "brunsel/IVCSharedMemoryHelper.h"
#include "halvek/IQelWinAPIWrapper.h"
#include "halvek/QelNonCopyable.h"

class BRUNSEL_API CVCShmHelper : public CQelNonCopyable, public IVCSharedMemoryHelper {
 public:
  explicit CVCShmHelper(std::shared_ptr<IQelWinAPIWrapper> api);
  ~CVCShmHelper() override;

  bool CreateSharedMemory(const std::wstring& name, unsigned int bytes) override;
  bool OpenSharedMemory(const std::wstring& name, unsigned int bytes) override;
  bool OpenSharedMemoryWithoutSizeCheck(const std::wstring& name) override;
  bool OpenAndAttachSharedMemoryWithoutSizeCheck(const std::wstring& name) override;
  bool ResetSharedMemory() override;
  unsigned int GetShmTotalByteSize() const override;

  bool ReadSHMLong(unsigned int offset, std::int32_t& value) const override;
  bool WriteSHMLong(unsigned int offset, std::int32_t value) override;
  bool ReadSHMULong(unsigned int offset, std::uint32_t& value) const override;
  bool WriteSHMULong(unsigned int offset, std::uint32_t value) override;
  bool ReadSHMShort(unsigned int offset, std::int16_t& value) const override;
  bool WriteSHMShort(unsigned int offset, std::int16_t value) override;
  bool ReadSHMByte(unsigned int offset, std::uint8_t& value) const override;
  bool WriteSHMByte(unsigned int offset, std::uint8_t value) override;
  bool ReadSHMDouble(unsigned int offset, double& value) const override;
  bool WriteSHMDouble(unsigned int offset, double value) override;
  bool ReadSHMBool(unsigned int offset, bool& value) const override;
  bool WriteSHMBool(unsigned int offset, bool value) override;
  bool ReadSHMString(unsigned int offset, unsigned int maxBytes, std::string& value) const override;
  bool WriteSHMString(unsigned int offset, const std::string& value) override;
  bool ReadSHMCharArray(unsigned int offset, char* buffer, unsigned int length) const override;
  bool WriteSHMCharArray(unsigned int offset, const char* buffer, unsigned int length) override;
  bool ReadSHMRaw(unsigned int offset, void* buffer, unsigned int length) const override;
  bool WriteSHMRaw(unsigned int offset, const void* buffer, unsigned int length) override;
  bool WriteSHMBuffer(unsigned int offset, const std::vector<std::uint8_t>& buffer) override;
  bool ReadSHMBuffer(unsigned int offset, unsigned int length,
                     std::vector<std::uint8_t>& buffer) const override;

  bool IsNull() const override;
  bool AttachSharedMemory() override;
  bool DetachSharedMemory() override;
  bool IsSharedMemoryAttached() const override;
  bool GetShmDataByteOffset(const void* address, unsigned int& offset) const override;
  void* GetPointerAtOffset(unsigned int offset) const override;

 private:
  // Opens the named section, read and write, and learns its size.
  bool OpenExisting(const std::wstring& name);
  bool Map(unsigned int bytes);
  // Lets the section go: unmaps, closes, and removes the name if this helper made it.
  void Release();
  // The view's bytes [offset, offset + length), or null when they are not all inside it.
  char* At(unsigned int offset, std::size_t length) const;

  std::shared_ptr<IQelWinAPIWrapper> m_api;
#ifdef _WIN32
  HANDLE m_mapping = nullptr;
#else
  std::string m_systemName;
  int m_descriptor = -1;
#endif
  unsigned int m_bytes = 0;
  void* m_view = nullptr;
#ifndef _WIN32
  pid_t m_creator = 0;  // the process that made the section, or 0 when it is not ours
#endif
};
