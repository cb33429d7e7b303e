// tolvane workdir create|remove DIR: the controller's working-directory operations, with the
// library's trace of them on standard error. When a removal stops at an element, the error
// handler finds who holds it, and this program prints both on standard output.
#include <iostream>

#include "commands.h"
#include "common/file_system.h"
#include "common/line_text.h"
#include "common/trace_view.h"
#include "korvil_attach/korvil_attach.h"
#include "printing_report_provider.h"
#include "tolvane/vccontrollererrorhandler.h"
#include "tolvane/vcfilesystemutilities.h"

namespace tolvane_cli {
namespace {

// The library removes only a folder it can name inside its parent: the root, "." and ".." it
// refuses as a whole, and names the folder itself as where it stopped.
bool RefusedAsAWhole(const std::string& dir) {
  if (dir.empty()) return false;  // no folder at all: the library says it is not there
  std::string name = dir;
  while (name.size() > 1 && IsFolderSeparator(name.back())) name.pop_back();
  std::size_t leafAt = name.size();
  while (leafAt > 0 && !IsFolderSeparator(name[leafAt - 1])) --leafAt;
  const std::string leaf = name.substr(leafAt);
  return name == "/" || leaf.empty() || leaf == "." || leaf == "..";
}

int RunOperation(const std::string& operation, const std::string& dir) {
  const CVCFileSystemUtilities utilities;
  const boost::filesystem::path folder = PathOf(dir);
  if (operation == "create") return utilities.CreateControllerWorkDir(folder, true) ? 0 : 1;
  const CQelResult<boost::filesystem::path> removal = utilities.RemoveControllerWorkDir(folder);
  if (removal.IsSuccess()) return 0;
  if (removal.GetValue() == folder && RefusedAsAWhole(dir)) {
    // Nobody holds it: no holder to look for.
    std::cerr << "tolvane workdir: " << LineText(dir)
              << ": refused, the library removes no root, . or .. folder\n";
    return 1;
  }
  if (!removal.GetValue().empty()) {
    std::cout << "stopped-at\t" << LineText(TextOf(removal.GetValue())) << "\n";
    const PrintingReportProvider provider(std::cout);
    CVCControllerErrorHandler(&provider).ReportProcessLockedFilesystemElementError(
        removal.GetValue());
  }
  return 1;
}

}  // namespace

int RunWorkDir(const Invocation& invocation) {
  const Args& args = invocation.arguments;
  if (args[0] != "create" && args[0] != "remove")
    return invocation.UsageError("'" + args[0] + "' is neither create nor remove");
  // Without a trace buffer the operations still run; only their trace is not shown.
  const bool traced = korvil_attach::EnsureAttached();
  const korvil_attach::Mark mark = korvil_attach::MarkNow();
  const int status = RunOperation(args[0], args[1]);
  if (traced) PrintTraceLinesSince(std::cerr, mark);
  return status;
}

}  // namespace tolvane_cli
