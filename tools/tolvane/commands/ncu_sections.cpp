/*
 * Turns an NCU configuration into plain section records and tells what is wrong with them.
 * ReadNcuSections asks the reader for the two section lists and then for the keys of each section,
 * leaving an optional empty where a key can't be read, so that one bad key neither stops the
 * reading nor hides the others. The Problems overloads work on these records alone, without the
 * reader, and put missing or out-of-range values into words.
 */
#include "ncu_sections.h"

#include <climits>

#include "halvek/QelStringConverter.h"
#include "object_names.h"

namespace tolvane_cli {
namespace {

// Turns a read that answers true and fills an out parameter into an optional. The caller has to
// name T, as it can't be deduced from the callable.
template <typename T, typename Read>
std::optional<T> Value(Read read) {
  T value{};
  if (!read(value)) return std::nullopt;
  return value;
}

// Adds one problem at most: a missing name isn't also checked for its form.
void CheckName(const std::optional<std::wstring>& name, const char* key, ObjectKind kind,
               std::vector<std::string>& problems) {
  if (!name)
    problems.push_back(std::string(key) + " missing");
  else if (!ValidObjectName(*name, kind))
    problems.push_back(std::string(key) + " \"" + Narrow(*name) + "\" is no valid object name (" +
                       ObjectNameRules() + ")");
}

}  // namespace

std::string Narrow(const std::wstring& text) {
  return CQelStringConverter::ConvertStdWStringToStdString(text);
}

NcuSections ReadNcuSections(const IVCNcuConfigReader& reader) {
  NcuSections result;
  std::map<unsigned, std::wstring> list;
  // The map is keyed by index, so the sections come out in ascending index order, whatever order
  // the reader adds them in.
  result.shmListRead = reader.GetSHMSections(list);
  // Not a structured binding: clang before 16 can't capture one in a lambda.
  for (const auto& entry : list) {
    const unsigned index = entry.first;
    const std::wstring& section = entry.second;
    ShmSection s{index, section, {}, {}, {}};
    s.name = Value<std::wstring>([&](auto& v) { return reader.GetSHMName(section, v); });
    s.sizeKByte = Value<unsigned>([&](auto& v) { return reader.GetSHMSizeKByte(section, v); });
    s.type = Value<unsigned>([&](auto& v) { return reader.GetSHMType(section, v); });
    result.shm.push_back(s);
  }
  // The same map serves both lists; without this, shared-memory entries could turn up among the
  // semaphores.
  list.clear();
  result.semaphoreListRead = reader.GetSemaphoreSections(list);
  // Not a structured binding: clang before 16 can't capture one in a lambda.
  for (const auto& entry : list) {
    const unsigned index = entry.first;
    const std::wstring& section = entry.second;
    SemaphoreSection s{index, section, {}, {}, {}};
    s.name = Value<std::wstring>([&](auto& v) { return reader.GetSemaphoreName(section, v); });
    s.clientCount =
        Value<unsigned>([&](auto& v) { return reader.GetSemaphoreClientCount(section, v); });
    s.initCount =
        Value<unsigned>([&](auto& v) { return reader.GetSemaphoreInitCount(section, v); });
    result.semaphores.push_back(s);
  }
  return result;
}

std::vector<std::string> Problems(const ShmSection& s) {
  std::vector<std::string> problems;
  CheckName(s.name, "SharedMemoryName", ObjectKind::kSharedMemory, problems);
  // 4194304 KByte times 1024 is 2^32, one more than 32 bits can hold. An empty type compares
  // unequal to 0, so the two range checks apply only where the type was read as 0.
  if (!s.sizeKByte)
    problems.push_back("SharedMemorySize missing or not an unsigned number");
  else if (*s.sizeKByte >= 4194304u && s.type == 0u)
    problems.push_back("SharedMemorySize " + std::to_string(*s.sizeKByte) +
                       " KByte does not fit in 32 bits of bytes");
  else if (*s.sizeKByte == 0 && s.type == 0u)
    problems.push_back("SharedMemorySize 0: nothing to map");
  if (!s.type)
    problems.push_back("SharedMemoryType missing or not an unsigned number");
  else if (*s.type > 1)
    problems.push_back("SharedMemoryType " + std::to_string(*s.type) +
                       " is neither 0 (without header) nor 1 (with header)");
  return problems;
}

std::vector<std::string> Problems(const SemaphoreSection& s) {
  std::vector<std::string> problems;
  CheckName(s.name, "SemaphoreName", ObjectKind::kSemaphore, problems);
  if (!s.clientCount)
    problems.push_back("SemaphoreClientCount missing or not an unsigned number");
  else if (*s.clientCount > INT_MAX)
    problems.push_back("SemaphoreClientCount " + std::to_string(*s.clientCount) +
                       " is above 2147483647");
  // The counts are compared only when both were read: 5 against a client count of 3 is a problem,
  // 3 against 3 is not. A missing client count has its own line from above.
  if (!s.initCount)
    problems.push_back("SemaphoreInitCount missing or not an unsigned number");
  else if (s.clientCount && *s.initCount > *s.clientCount)
    problems.push_back("SemaphoreInitCount " + std::to_string(*s.initCount) +
                       " is above the client count");
  return problems;
}

}  // namespace tolvane_cli
