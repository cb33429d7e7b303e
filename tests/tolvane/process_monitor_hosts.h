// Host objects for the process monitor's tests: an emitter that records (and may refuse) the
// events, an info provider with a fixed answer, and one shared log of what the host was asked.
#pragma once

#include <boost/filesystem/path.hpp>
#include <string>
#include <vector>

#include "tolvane/ivceventemitter.h"
#include "tolvane/ivcprocessmonitorinfoprovider.h"
#include "tolvane/ivcprocessmonitoroperationprovider.h"

namespace tolvane::test {

using HostLog = std::vector<std::string>;

class RecordingEmitter : public IVCEventEmitter {
 public:
  explicit RecordingEmitter(HostLog& log, int refuseCall = -1) : m_log(log), m_refuse(refuseCall) {}
  bool SendEvent(int eventId, DWORD processId, int reserved) const override {
    const bool taken = static_cast<int>(m_calls++) != m_refuse;
    m_log.push_back("event " + std::to_string(eventId) + " " + std::to_string(processId) + " " +
                    std::to_string(reserved) + (taken ? "" : " refused"));
    return taken;
  }

 private:
  HostLog& m_log;
  int m_refuse;
  mutable unsigned m_calls = 0;
};

class ListedExecutables : public IVCProcessMonitorInfoProvider {
 public:
  ListedExecutables(HostLog& log, std::vector<boost::filesystem::path> paths, bool ok = true)
      : m_log(log), m_paths(std::move(paths)), m_ok(ok) {}
  CQelResult<std::vector<boost::filesystem::path>> GetProcessPaths() const override {
    m_log.push_back("paths");
    return {m_paths, m_ok};
  }

 private:
  HostLog& m_log;
  std::vector<boost::filesystem::path> m_paths;
  bool m_ok;
};

}  // namespace tolvane::test
