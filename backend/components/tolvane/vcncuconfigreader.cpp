/*
 * Reads shared memory and semaphore settings from an INI file. It works in two stages: the main
 * section gives a count and numbered keys, whose values are the names of further sections, and
 * those names are then passed to the getters for a single section. All lookups go through the one
 * INI tool created for the file at construction, and each returns false when its value can't be
 * read.
 */
#include "tolvane/vcncuconfigreader.h"

#include "halvek/QelIniFileTool.h"
#include "halvek/QelStringConverter.h"
#include "korvil/korvil_trace.h"

KORVIL_MODULE("tolvane");

namespace {

const wchar_t* const kNcuSection = L"NCU";

}  // namespace

IVCNcuConfigReader::IVCNcuConfigReader() = default;
IVCNcuConfigReader::IVCNcuConfigReader(const IVCNcuConfigReader&) = default;
IVCNcuConfigReader& IVCNcuConfigReader::operator=(const IVCNcuConfigReader&) = default;
IVCNcuConfigReader::~IVCNcuConfigReader() = default;

CVCNcuConfigReader::CVCNcuConfigReader(boost::filesystem::path file)
    : m_iniTool(std::make_unique<CQelIniFileTool>(file)) {}

CVCNcuConfigReader::~CVCNcuConfigReader() = default;

// The map goes from the number in the key, starting at 1, to the section name that GetSHMName,
// GetSHMSizeKByte and GetSHMType take.
bool CVCNcuConfigReader::GetSHMSections(std::map<unsigned int, std::wstring>& sections) const {
  return GetSections(kNcuSection, L"SharedMemoryCount", L"SharedMemorySection", sections);
}

// Works like GetSHMSections, with names meant for the three semaphore getters.
bool CVCNcuConfigReader::GetSemaphoreSections(
    std::map<unsigned int, std::wstring>& sections) const {
  return GetSections(kNcuSection, L"SemaphoreCount", L"SemaphoreSection", sections);
}

bool CVCNcuConfigReader::GetSHMName(const std::wstring& section, std::wstring& name) const {
  return m_iniTool->GetStringValueByKey(section, L"SharedMemoryName", name);
}

// The number is passed on as the file states it; nothing is converted here.
bool CVCNcuConfigReader::GetSHMSizeKByte(const std::wstring& section, unsigned int& size) const {
  return m_iniTool->GetUIntValueByKey(section, L"SharedMemorySize", size);
}

bool CVCNcuConfigReader::GetSHMType(const std::wstring& section, unsigned int& type) const {
  return m_iniTool->GetUIntValueByKey(section, L"SharedMemoryType", type);
}

bool CVCNcuConfigReader::GetSemaphoreName(const std::wstring& section, std::wstring& name) const {
  return m_iniTool->GetStringValueByKey(section, L"SemaphoreName", name);
}

bool CVCNcuConfigReader::GetSemaphoreClientCount(const std::wstring& section,
                                                 unsigned int& count) const {
  return m_iniTool->GetUIntValueByKey(section, L"SemaphoreClientCount", count);
}

bool CVCNcuConfigReader::GetSemaphoreInitCount(const std::wstring& section,
                                               unsigned int& count) const {
  return m_iniTool->GetUIntValueByKey(section, L"SemaphoreInitCount", count);
}

// Entries are written straight into the caller's map, which is not cleared first. After a failure
// it keeps those read before the bad key, so its content counts only when the result is true.
bool CVCNcuConfigReader::GetSections(std::wstring section, std::wstring countKey,
                                     std::wstring sectionKeyPrefix,
                                     std::map<unsigned int, std::wstring>& sections) const {
  // The count is required, but it may be 0: the loop then does not run and the result is true with
  // nothing added.
  unsigned int count = 0;
  if (!m_iniTool->GetUIntValueByKey(section, countKey, count)) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "cant read %s!",
                      CQelStringConverter::ConvertStdWStringToStdString(countKey).c_str());
    return false;
  }
  // Counted in 64 bits: a count of 0xFFFFFFFF must end the loop, not wrap it.
  for (unsigned long long index = 1; index <= count; ++index) {
    // Keys are numbered from 1 without gaps: a SemaphoreCount of 2 asks for SemaphoreSection1 and
    // SemaphoreSection2, and a missing one fails the whole read.
    const std::wstring key = sectionKeyPrefix + std::to_wstring(index);
    std::wstring name;
    if (!m_iniTool->GetStringValueByKey(section, key, name)) {
      KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "cant read section name: %s !",
                        CQelStringConverter::ConvertStdWStringToStdString(key).c_str());
      return false;
    }
    // A key that is present but has no text fails as well, because the value must serve as a
    // section name in later lookups.
    if (name.empty()) {
      KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "empty sction string: %s !",
                        CQelStringConverter::ConvertStdWStringToStdString(key).c_str());
      return false;
    }
    // The cast loses nothing, as the index never exceeds the 32-bit count.
    sections[static_cast<unsigned int>(index)] = name;
  }
  return true;
}
