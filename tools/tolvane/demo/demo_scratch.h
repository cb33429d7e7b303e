// The demo's private directory: made owner-only under $TMPDIR (or /tmp), or the directory a
// user asked to keep; the per-user data and runtime directories of this process point into it
// while the demo runs. Removed at the end unless it is to be kept.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvane_cli {

class DemoScratch {
 public:
  // `keep` empty: a fresh temporary directory. Otherwise that directory, made when missing
  // (it must be empty when it exists), and kept.
  explicit DemoScratch(const std::string& keep);
  DemoScratch(const DemoScratch&) = delete;
  DemoScratch& operator=(const DemoScratch&) = delete;
  ~DemoScratch();

  // False, with the reason, when no directory could be had.
  bool Ready() const { return m_ready; }
  const std::string& Problem() const { return m_problem; }

  const std::string& Root() const { return m_root; }
  // The environment it set while the demo runs, each variable with its value: the per-user
  // directories the library resolves, pointed into the directory.
  std::vector<std::pair<std::string, std::string>> Settings() const;
  bool Kept() const { return m_keep; }

  // Removes the directory now (unless it is kept); false when something of it stays.
  bool Remove();

 private:
  void SetEnvironment(const char* name, const std::string& value);
  // The controller's files the demo writes where the library keeps them, when that is outside
  // the directory (on Windows), and the folders it made for them.
  struct ControllerFiles;
  std::unique_ptr<ControllerFiles> m_controller;

  std::string m_root;  // what the destructor removes (unless kept)
  bool m_ready = false;
  std::string m_problem;
  bool m_keep = false;
  struct Saved {
    const char* name;
    bool set;
    std::string value;
  };
  Saved m_saved[2] = {{"XDG_DATA_HOME", false, {}}, {"XDG_RUNTIME_DIR", false, {}}};
};

}  // namespace tolvane_cli
