/// @file
/// A shared-memory section with or without a header (NCUshmHeadDefType), as a whole: made or
/// opened by name, its payload written, its state kept in the header.
#pragma once

#include <string>

#include "brunsel/BrunselExport.h"
#include "brunsel/NCUshmHeadDefType.h"
#include "halvek/QelResult.h"

/// A shared-memory section as a whole, with or without a header: made or opened by name, its
/// payload and state.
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
  /// Makes a new section of `bytes` bytes of plain memory (zero-filled); false when one of the name
  /// exists.
  virtual bool CreateSharedMemoryWithoutHeader(const std::wstring& name, unsigned int bytes) = 0;
  /// Zeroes the payload; a header's state becomes SHM_STATE_EMPTY.
  virtual bool ResetSharedMemory() = 0;
  /// Open, and (with a header) its state is SHM_STATE_VALID.
  virtual bool IsShmPayloadValid() const = 0;
  /// A section is open and attached.
  virtual bool IsValid() const = 0;
  /// True when the open section begins with a header.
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
  /// The state the header holds; SHM_STATE_NONE without a header.
  virtual SHMStateEnum GetHeaderState() const = 0;
  /// Writes the state into the header; false without a header.
  virtual bool SetHeaderState(SHMStateEnum state) = 0;
  /// sizeof(NCUshmHeadDefType) with a header, else 0.
  virtual unsigned int GetHeaderSizeBytes() const = 0;
  /// The whole section, header included; 0 when nothing is open.
  virtual unsigned int GetSharedMemorySizeBytes() const = 0;
  /// The header's version; 0 without a header.
  virtual unsigned int GetHeaderVersion() const = 0;
  /// The name the section was opened or made by; empty when nothing is open.
  virtual std::wstring GetSharedMemoryName() const = 0;
};
