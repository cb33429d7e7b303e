/// @file
/// Sections with or without header, through a shared-memory helper. The header's state is read
/// and written with atomic 32-bit accesses, so other processes see each change whole; the payload
/// itself is plain memory. A header object without a helper opens nothing.
#pragma once

#include <memory>
#include <string>

#include "brunsel/BrunselExport.h"
#include "brunsel/IVCSharedMemoryHelper.h"
#include "brunsel/IVCShmHeader.h"
#include "halvek/QelNonCopyable.h"

/// A section with or without header, on a shared-memory helper that it shares with whoever handed
/// it over.
class BRUNSEL_API CVCShmHeader : public CQelNonCopyable, public IVCShmHeader {
 public:
  /// Works through the helper, which it shares; a null helper makes every call fail.
  explicit CVCShmHeader(std::shared_ptr<IVCSharedMemoryHelper> helper);
  ~CVCShmHeader() override;

  bool OpenSharedMemoryWithHeader(const std::wstring& name) override;
  bool OpenSharedMemoryWithoutHeader(const std::wstring& name, unsigned int bytes) override;
  bool CreateSharedMemoryWithHeader(const std::wstring& name, unsigned int payloadBytes) override;
  bool CreateSharedMemoryWithoutHeader(const std::wstring& name, unsigned int bytes) override;
  bool ResetSharedMemory() override;
  bool IsShmPayloadValid() const override;
  bool IsValid() const override;
  bool HasHeader() const override;
  bool SetPayloadMem(const void* data, unsigned int bytes) override;
  CQelResult<NCUshmHeadDefType> ReadSHMHeader() const override;
  bool WriteSHMHeader(const NCUshmHeadDefType& header) override;
  void* GetPayloadPointer() const override;
  SHMStateEnum GetHeaderState() const override;
  bool SetHeaderState(SHMStateEnum state) override;
  unsigned int GetHeaderSizeBytes() const override;
  unsigned int GetSharedMemorySizeBytes() const override;
  unsigned int GetHeaderVersion() const override;
  std::wstring GetSharedMemoryName() const override;

 private:
  /// The header in the section, or null without one.
  NCUshmHeadDefType* Header() const;
  /// True when `header` describes a section of `sectionBytes` bytes of our layout.
  static bool Fits(const NCUshmHeadDefType& header, unsigned int sectionBytes);
  void Publish(const NCUshmHeadDefType& header);
  unsigned int PayloadBytes() const;
  bool Opened(bool ok, const std::wstring& name, bool header);

  std::shared_ptr<IVCSharedMemoryHelper> m_helper;
  std::wstring m_name;
  bool m_hasHeader = false;
};
