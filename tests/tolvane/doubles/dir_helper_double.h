// A stand-in for the directory helper, linked into a test build of the working-directory class
// in place of the real one: it answers as the test scripts it and counts what it was asked.
#pragma once

#include <boost/filesystem/path.hpp>
#include <vector>

#include "halvek/QelFilesystemError.h"

namespace tolvane::test {

struct DirHelperScript {
  std::vector<bool> exists;  // answers of Exists(), in order; the last one repeats
  bool createResult = true;
  bool removeSuccess = true;
  CQelFilesystemError removeError;

  // What the class asked.
  std::vector<boost::filesystem::path> constructedWith;
  std::vector<bool> constructedFollowLinks;
  std::vector<bool> createCalls;
  int removeCalls = 0;
  int existsCalls = 0;
};

// The script the double follows; a test sets it up before the call.
DirHelperScript& DirHelperDouble();

}  // namespace tolvane::test
