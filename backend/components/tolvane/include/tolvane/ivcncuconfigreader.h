#pragma once

#include <map>
#include <string>

#include "tolvane/tolvane_export.h"

/// The questions a host or a creator asks of the NCU configuration file: which sections
/// describe shared memories and semaphores, and the keys of one such section. Every answer is
/// a bool: true with the value out set, false when it can't be read.
class TOLVANE_API IVCNcuConfigReader {
 public:
  IVCNcuConfigReader();
  IVCNcuConfigReader(const IVCNcuConfigReader& other);
  IVCNcuConfigReader& operator=(const IVCNcuConfigReader& other);
  virtual ~IVCNcuConfigReader();

  virtual bool GetSHMSections(std::map<unsigned int, std::wstring>& sections) const = 0;
  virtual bool GetSemaphoreSections(std::map<unsigned int, std::wstring>& sections) const = 0;
  virtual bool GetSHMName(const std::wstring& section, std::wstring& name) const = 0;
  virtual bool GetSHMSizeKByte(const std::wstring& section, unsigned int& size) const = 0;
  virtual bool GetSHMType(const std::wstring& section, unsigned int& type) const = 0;
  virtual bool GetSemaphoreName(const std::wstring& section, std::wstring& name) const = 0;
  virtual bool GetSemaphoreClientCount(const std::wstring& section, unsigned int& count) const = 0;
  virtual bool GetSemaphoreInitCount(const std::wstring& section, unsigned int& count) const = 0;
};
