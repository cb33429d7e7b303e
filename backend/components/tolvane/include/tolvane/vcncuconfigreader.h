#pragma once

#include <boost/filesystem/path.hpp>
#include <map>
#include <memory>
#include <string>

#include "tolvane/ivcncuconfigreader.h"
#include "tolvane/tolvane_export.h"

class CQelIniFileTool;

/// The reader of the NCU configuration file. Its "NCU" section lists the other sections:
///
/// @code{.unparsed}
///   [NCU]
///   SharedMemoryCount=2          SemaphoreCount=1
///   SharedMemorySection1=ShmA    SemaphoreSection1=SemA
///   SharedMemorySection2=ShmB
/// @endcode
///
/// @code{.unparsed}
///   [ShmA]                       [SemA]
///   SharedMemoryName=AxisData    SemaphoreName=AxisLock
///   SharedMemorySize=64 (KByte)  SemaphoreClientCount=4
///   SharedMemoryType=1 (header)  SemaphoreInitCount=4
/// @endcode
///
/// The file is read by the INI tool when the reader is made; nothing is checked then: a missing
/// or unreadable file shows as failing reads.
class TOLVANE_API CVCNcuConfigReader : public IVCNcuConfigReader {
 public:
  /// Reads the file once, now; a missing or unreadable file makes every later answer false.
  explicit CVCNcuConfigReader(boost::filesystem::path file);
  /// Not copyable.
  ///@{
  CVCNcuConfigReader(const CVCNcuConfigReader&) = delete;
  CVCNcuConfigReader& operator=(const CVCNcuConfigReader&) = delete;
  ///@}
  ~CVCNcuConfigReader() override;

  /// Sets the entries 1 to N of the list (N from the count key) to the numbered section names;
  /// other entries stay. Stops at the first entry that can't be read, keeping those before it.
  bool GetSHMSections(std::map<unsigned int, std::wstring>& sections) const override;
  bool GetSemaphoreSections(std::map<unsigned int, std::wstring>& sections) const override;
  bool GetSHMName(const std::wstring& section, std::wstring& name) const override;
  bool GetSHMSizeKByte(const std::wstring& section, unsigned int& size) const override;
  bool GetSHMType(const std::wstring& section, unsigned int& type) const override;
  bool GetSemaphoreName(const std::wstring& section, std::wstring& name) const override;
  bool GetSemaphoreClientCount(const std::wstring& section, unsigned int& count) const override;
  bool GetSemaphoreInitCount(const std::wstring& section, unsigned int& count) const override;

 private:
  bool GetSections(std::wstring section, std::wstring countKey, std::wstring sectionKeyPrefix,
                   std::map<unsigned int, std::wstring>& sections) const;

  std::unique_ptr<CQelIniFileTool> m_iniTool;
};
