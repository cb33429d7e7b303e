#pragma once

#include <map>
#include <string>

#include "tolvane/tolvane_export.h"

/// The questions a host or a creator asks of the NCU configuration file: which sections
/// describe shared memories and semaphores, and the keys of one such section. Every answer is
/// a bool: true with the value out set, false when it can't be read.
class TOLVANE_API IVCNcuConfigReader {
 public:
  /// An interface: nothing to set up.
  IVCNcuConfigReader();
  /// Copy construction and assignment.
  ///@{
  IVCNcuConfigReader(const IVCNcuConfigReader& other);
  IVCNcuConfigReader& operator=(const IVCNcuConfigReader& other);
  ///@}
  virtual ~IVCNcuConfigReader();

  /// The shared-memory sections: entry n holds the name of section n (the NCU section's
  /// SharedMemorySectionN keys).
  virtual bool GetSHMSections(std::map<unsigned int, std::wstring>& sections) const = 0;
  /// The semaphore sections: entry n holds the name of section n (the NCU section's
  /// SemaphoreSectionN keys).
  virtual bool GetSemaphoreSections(std::map<unsigned int, std::wstring>& sections) const = 0;
  /// The shared memory's object name (SharedMemoryName) of a section.
  virtual bool GetSHMName(const std::wstring& section, std::wstring& name) const = 0;
  /// The shared memory's size in KByte (SharedMemorySize) of a section.
  virtual bool GetSHMSizeKByte(const std::wstring& section, unsigned int& size) const = 0;
  /// The shared memory's type (SharedMemoryType: 0 plain, 1 with header) of a section.
  virtual bool GetSHMType(const std::wstring& section, unsigned int& type) const = 0;
  /// The semaphore's object name (SemaphoreName) of a section.
  virtual bool GetSemaphoreName(const std::wstring& section, std::wstring& name) const = 0;
  /// The semaphore's maximum count (SemaphoreClientCount) of a section.
  virtual bool GetSemaphoreClientCount(const std::wstring& section, unsigned int& count) const = 0;
  /// The semaphore's initial count (SemaphoreInitCount) of a section.
  virtual bool GetSemaphoreInitCount(const std::wstring& section, unsigned int& count) const = 0;
};
