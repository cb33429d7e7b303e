// Fuzzes the INI tool and the NCU configuration reader with any file. The bytes are written to
// an anonymous memory file that both read through its /proc path. Look-ups use the section and
// key names the text itself holds (and a few fixed ones), so that found keys are exercised too:
// a look-up that answers false leaves its output untouched, a number that reads also reads as
// text, and the reader's section lists hold entries 1 to N only.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "halvek/QelIniFileTool.h"
#include "kernel/text_encoding.h"
#include "tolvane/vcncuconfigreader.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Up to `limit` names between `open` and `close` (or the line's end) at the start of lines.
std::vector<std::wstring> Names(const std::string& text, char open, char close, std::size_t limit) {
  std::vector<std::wstring> names;
  std::size_t at = 0;
  while (at < text.size() && names.size() < limit) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (open == '[' && !line.empty() && line[0] == '[') {
      names.push_back(kernel::Utf8ToWide(line.substr(1, line.find(close) - 1)));
    } else if (open != '[') {
      const std::size_t equals = line.find(close);
      if (equals != std::string::npos) names.push_back(kernel::Utf8ToWide(line.substr(0, equals)));
    }
    at = end + 1;
  }
  return names;
}

void CheckSections(const std::map<unsigned int, std::wstring>& sections,
                   const CVCNcuConfigReader& reader, bool memories) {
  for (const auto& [number, section] : sections) {
    Require(number >= 1 && number <= sections.size());
    std::wstring name = L"untouched";
    unsigned int value = 12345;
    if (memories) {
      if (!reader.GetSHMName(section, name)) Require(name == L"untouched");
      if (!reader.GetSHMSizeKByte(section, value)) Require(value == 12345);
      value = 12345;
      if (!reader.GetSHMType(section, value)) Require(value == 12345);
    } else {
      if (!reader.GetSemaphoreName(section, name)) Require(name == L"untouched");
      if (!reader.GetSemaphoreClientCount(section, value)) Require(value == 12345);
      value = 12345;
      if (!reader.GetSemaphoreInitCount(section, value)) Require(value == 12345);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("ncu_config_fuzz", MFD_CLOEXEC);
  Require(fd >= 0);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    Require(n > 0);
    done += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::wstring> sections = Names(text, '[', ']', 8);
  sections.push_back(L"NCU");
  std::vector<std::wstring> keys = Names(text, '\0', '=', 16);
  keys.push_back(L"SharedMemoryCount");

  {
    const CQelIniFileTool tool{boost::filesystem::path(path)};
    for (const std::wstring& section : sections) {
      for (const std::wstring& key : keys) {
        std::wstring value = L"untouched";
        const bool found = tool.GetStringValueByKey(section, key, value);
        if (!found) Require(value == L"untouched");
        unsigned int number = 12345;
        if (tool.GetUIntValueByKey(section, key, number)) {
          Require(found);
        } else {
          Require(number == 12345);
        }
      }
    }
  }
  {
    const CVCNcuConfigReader reader{boost::filesystem::path(path)};
    std::map<unsigned int, std::wstring> memories;
    reader.GetSHMSections(memories);
    CheckSections(memories, reader, true);
    std::map<unsigned int, std::wstring> semaphores;
    reader.GetSemaphoreSections(semaphores);
    CheckSections(semaphores, reader, false);
  }
  close(fd);
  return 0;
}
