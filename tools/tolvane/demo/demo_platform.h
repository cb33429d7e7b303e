// What the demo's roads do differently per system: this process's id, a terminal for colour, how
// a held file stops a removal, and the programs the controller start runs.
#pragma once

#include <boost/filesystem/path.hpp>
#include <memory>
#include <string>
#include <vector>

namespace tolvane_cli {

unsigned long ThisProcessId();

// Whether standard output is a terminal (headings are coloured there).
bool OutputIsTerminal();

// The working-directory road's note on why the removal stops at the held file.
const char* HeldFileNote();

// Makes the removal of a working directory stop at the file that a child holds open in
// `folder`, for its lifetime: on Linux an open file does not stop it, so the folder is made
// read-only; on Windows the holder's handle does by itself.
class RemovalStop {
 public:
  explicit RemovalStop(const boost::filesystem::path& folder);
  RemovalStop(const RemovalStop&) = delete;
  RemovalStop& operator=(const RemovalStop&) = delete;
  ~RemovalStop();
  bool Done() const { return m_done; }

 private:
  boost::filesystem::path m_folder;
  bool m_done = false;
};

// The file name of the demo's controller program `base` ("vc-ncu", and "vc-ncu.exe" on Windows),
// in `folder`.
boost::filesystem::path DemoProgramFile(const boost::filesystem::path& folder,
                                        const std::string& base);
// Makes it at `to`, a copy of a program that waits (sleep on Linux, this program on Windows);
// false when it could not be made.
bool MakeDemoProgram(const boost::filesystem::path& to);
// What the demo's controller programs are started with: they wait until stopped.
std::vector<std::string> DemoProgramArguments();

// Keeps the capabilities that override permissions out of this thread's effective set for its
// lifetime, so that a demo run as root meets the folder's permissions too (Linux; nothing on
// Windows).
class WithoutOverride {
 public:
  WithoutOverride();
  WithoutOverride(const WithoutOverride&) = delete;
  WithoutOverride& operator=(const WithoutOverride&) = delete;
  ~WithoutOverride();

 private:
  struct Saved;
  std::unique_ptr<Saved> m_saved;
};

}  // namespace tolvane_cli
