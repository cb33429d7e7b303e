// The demo's private directory on Windows: made under the user's temporary folder (or the
// directory a user asked to keep). The library resolves its per-user folders from the system's
// known folders there, which no variable points elsewhere: the demo writes its configuration and
// working directory where a controller keeps its own, so it starts only when neither is there
// (it never overwrites nor removes a controller's files), and removes them and the folders it
// made for them at the end. With a directory to keep, the configuration is copied into it first.
#include "demo/demo_scratch.h"

#include <windows.h>

#include <boost/filesystem/operations.hpp>
#include <memory>

#include "common/file_system.h"
#include "halvek/QelDirHelper.h"
#include "kernel/text_encoding.h"
#include "tolvane/vcpathinfo.h"

namespace tolvane_cli {
namespace {

using boost::filesystem::path;

bool Exists(const path& p) {
  boost::system::error_code ignored;
  return boost::filesystem::exists(boost::filesystem::symlink_status(p, ignored));
}

// The folders above and of the configuration file that are not there yet, deepest first.
std::vector<path> MissingFolders(const path& file) {
  std::vector<path> missing;
  for (path folder = file.parent_path(); !folder.empty() && !Exists(folder);
       folder = folder.parent_path())
    missing.push_back(folder);
  return missing;
}

}  // namespace

struct DemoScratch::ControllerFiles {
  path config;
  path workDir;
  std::vector<path> madeFolders;
};

DemoScratch::DemoScratch(const std::string& keep) : m_keep(!keep.empty()) {
  const path config = CVCPathInfo::GetNCUConfigFilePath();
  const path workDir = CVCPathInfo::GetUserTempDirPath() / "work";
  for (const path& there : {config, workDir}) {
    if (Exists(there)) {
      m_problem = TextOf(there) + " is there already: the demo leaves a controller's files alone";
      return;
    }
  }
  std::string root;
  if (m_keep) {
    if (!MakeFolder(keep) && KindOf(keep) != PathKind::kDirectory) {
      m_problem = "can't make " + keep;
      return;
    }
    std::string notEmpty;
    if (!IsEmptyFolder(keep, notEmpty)) {
      m_problem = keep + " is no empty directory";
      return;
    }
    boost::system::error_code error;
    root = TextOf(boost::filesystem::canonical(PathOf(keep), error));
    if (error) {
      m_problem = "can't resolve " + keep;
      return;
    }
  } else {
    wchar_t temporary[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    if (length == 0 || length > MAX_PATH) {
      m_problem = "can't find the temporary folder";
      return;
    }
    const std::string base = kernel::WideToUtf8(std::wstring(temporary, length));
    for (unsigned attempt = 0; root.empty() && attempt < 100; ++attempt) {
      const std::string candidate = base + "tolvane-demo-" + std::to_string(GetCurrentProcessId()) +
                                    "-" + std::to_string(GetTickCount() + attempt);
      if (MakeFolder(candidate)) root = candidate;
    }
    if (root.empty()) {
      m_problem = "can't make a directory in " + base;
      return;
    }
  }
  m_root = root;
  m_controller =
      std::make_unique<ControllerFiles>(ControllerFiles{config, workDir, MissingFolders(config)});
  m_ready = true;
}

std::vector<std::pair<std::string, std::string>> DemoScratch::Settings() const { return {}; }

DemoScratch::~DemoScratch() { Remove(); }

bool DemoScratch::Remove() {
  bool removed = true;
  if (m_controller) {
    boost::system::error_code error;
    if (m_keep && Exists(m_controller->config))
      boost::filesystem::copy_file(m_controller->config, PathOf(m_root) / "NCUConfig.ini", error);
    if (Exists(m_controller->workDir))
      removed = CQelDirHelper(m_controller->workDir, false).Remove().IsSuccess();
    boost::filesystem::remove(m_controller->config, error);
    // Only folders this demo made, and only while they are empty.
    for (const path& folder : m_controller->madeFolders) boost::filesystem::remove(folder, error);
    m_controller.reset();
  }
  if (m_root.empty() || m_keep) return removed;
  removed = CQelDirHelper(PathOf(m_root), false).Remove().IsSuccess() && removed;
  if (removed) m_root.clear();
  return removed;
}

}  // namespace tolvane_cli
