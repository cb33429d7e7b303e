// The shared-memory and semaphore sections of an NCU configuration file, with every key the
// creators read, as the config and ipc commands show and use them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tolvane/vcncuconfigreader.h"

namespace tolvane_cli {

struct ShmSection {
  unsigned index = 0;
  std::wstring section;
  std::optional<std::wstring> name;
  std::optional<unsigned> sizeKByte;
  std::optional<unsigned> type;
};

struct SemaphoreSection {
  unsigned index = 0;
  std::wstring section;
  std::optional<std::wstring> name;
  std::optional<unsigned> clientCount;
  std::optional<unsigned> initCount;
};

struct NcuSections {
  bool shmListRead = false;
  bool semaphoreListRead = false;
  std::vector<ShmSection> shm;
  std::vector<SemaphoreSection> semaphores;
};

NcuSections ReadNcuSections(const IVCNcuConfigReader& reader);

// What in a section would keep its object from being made or opened; empty when nothing does.
std::vector<std::string> Problems(const ShmSection& section);
std::vector<std::string> Problems(const SemaphoreSection& section);

std::string Narrow(const std::wstring& text);

}  // namespace tolvane_cli
