// A shared-memory section with or without a header (NCUshmHeadDefType), as a whole: made or
// opened by name, its payload written, its state kept in the header.
#pragma once

#include <string>

#include "brunsel/BrunselExport.h"
#include "brunsel/NCUshmHeadDefType.h"
#include "halvek/QelResult.h"

class BRUNSEL_API IVCShmHeader {
 public:
  virtual ~IVCShmHeader();

  /// Opens an existing section that begins with a header, by name alone. Fails, and leaves
  /// nothing open, when the header is missing, of another version, or claims more payload than
  /// the section holds.
  virtual bool OpenSharedMemoryWithHeader(const std::wstring& name) = 0;
  /// Opens the first `bytes` bytes of an existing section as plain memory.
  virtual bool OpenSharedMemoryWithoutHeader(const std::wstring& name, unsigned int bytes) = 0;
  /// Makes a new section of a header and `payloadBytes` bytes; its state is SHM_STATE_EMPTY.
  virtual bool CreateSharedMemoryWithHeader(const std::wstring& name,
                                            unsigned int payloadBytes) = 0;
  virtual bool CreateSharedMemoryWithoutHeader(const std::wstring& name, unsigned int bytes) = 0;
  /// Zeroes the payload; a header's state becomes SHM_STATE_EMPTY.
  virtual bool ResetSharedMemory() = 0;
  /// Open, and (with a header) its state is SHM_STATE_VALID.
  virtual bool IsShmPayloadValid() const = 0;
  /// A section is open and attached.
  virtual bool IsValid() const = 0;
  virtual bool HasHeader() const = 0;
  /// Copies `bytes` bytes to the start of the payload; with a header the state becomes
  /// SHM_STATE_VALID. Fails, writing nothing, when they don't fit.
  virtual bool SetPayloadMem(const void* data, unsigned int bytes) = 0;
  /// The header as it stands; the flag is false without one.
  virtual CQelResult<NCUshmHeadDefType> ReadSHMHeader() const = 0;
  /// Writes a whole header; refused unless it is a header of this version whose payload fits.
  virtual bool WriteSHMHeader(const NCUshmHeadDefType& header) = 0;
  /// The start of the payload, or null when nothing is open.
  virtual void* GetPayloadPointer() const = 0;
  virtual SHMStateEnum GetHeaderState() const = 0;
  virtual bool SetHeaderState(SHMStateEnum state) = 0;
  /// sizeof(NCUshmHeadDefType) with a header, else 0.
  virtual unsigned int GetHeaderSizeBytes() const = 0;
  /// The whole section, header included; 0 when nothing is open.
  virtual unsigned int GetSharedMemorySizeBytes() const = 0;
  virtual unsigned int GetHeaderVersion() const = 0;
  virtual std::wstring GetSharedMemoryName() const = 0;
};
