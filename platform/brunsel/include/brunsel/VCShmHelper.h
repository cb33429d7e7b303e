/// @file
/// Shared-memory sections on POSIX shared memory: the wide name becomes the object name
/// "/<UTF-8 of name>" (refused when it is not one valid object name, or begins with "sem.", as a
/// semaphore's memory does), and every call on the section goes through the wrapper the helper is
/// given. A helper without a wrapper opens nothing.
///
/// A name lives as long as any helper of any process has it open, whichever made it: each takes
/// a share in the name (a lock file of the runtime directory, kernel/name_share.h) before it makes
/// or opens the section, and the last to let it go removes the name. A forked child's copy of a
/// helper never removes it. A helper that can take no share (no usable runtime directory) fails
/// to make or open.
///
/// On Windows a section is a named file mapping on the paging file, its name the wide name as it
/// is (an empty one refused); the system removes it with its last handle. A section's size is
/// what the system reports of it (NtQuerySection): the size it was made with on Windows, whole
/// pages under Wine.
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

/// One named POSIX shared-memory section (mode 0600), through the operating-system call wrapper.
class BRUNSEL_API CVCShmHelper : public CQelNonCopyable, public IVCSharedMemoryHelper {
 public:
  /// Makes its system calls through `api`, which it shares (a test's double, or CQelWinAPIWrapper).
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
  /// Opens the named section, read and write, and learns its size.
  bool OpenExisting(const std::wstring& name);
  bool Map(unsigned int bytes);
  /// Lets the section go: unmaps, closes, and gives back the share in the name, removing the
  /// name when that was the last share of any process.
  void Release();
  /// Takes this helper's share in the life of m_systemName; false when it can't.
  bool TakeShare();
  /// The view's bytes [offset, offset + length), or null when they are not all inside it.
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
  bool m_ours =
      false;         ///< the open section is ours (made here, or owned by us and closed to others)
  int m_share = -1;  ///< the share in the name's life (kernel/name_share.h), or -1
  pid_t m_sharer = 0;  ///< the process that took it
#endif
};
