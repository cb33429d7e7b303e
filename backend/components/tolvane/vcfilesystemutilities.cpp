/*
 * Creates and removes a controller's working directory through a directory helper built afresh for
 * each call, and traces each outcome. Creating treats an existing directory as success, while
 * removing treats a missing one as failure, so only creation can be repeated with the same result.
 */
#include "tolvane/vcfilesystemutilities.h"

#include <string>

#include "halvek/QelDirHelper.h"
#include "korvil/korvil_trace.h"
#include "vcnarrowtext.h"

KORVIL_MODULE("tolvane");

using boost::filesystem::path;

using tolvane::Narrow;

CVCFileSystemUtilities::CVCFileSystemUtilities() = default;
CVCFileSystemUtilities::CVCFileSystemUtilities(const CVCFileSystemUtilities&) = default;
CVCFileSystemUtilities& CVCFileSystemUtilities::operator=(const CVCFileSystemUtilities&) = default;
CVCFileSystemUtilities::~CVCFileSystemUtilities() = default;

bool CVCFileSystemUtilities::CreateControllerWorkDir(path dir, bool createParents) const {
  const CQelDirHelper helper(dir, false);
  if (helper.Exists()) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "Directory %s already exists.",
                      Narrow(helper.ToString()).c_str());
    return true;
  }
  // `createParents` is handed to the helper and matters only here, since an existing directory has
  // already returned.
  if (!helper.Create(createParents)) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "Can't create directory at %s",
                      Narrow(helper.ToString()).c_str());
    return false;
  }
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "Directory at %s has been created.",
                    Narrow(helper.ToString()).c_str());
  return true;
}

// The path in the result is filled only when the removal itself reports an error; it then names
// the element that error refers to. In the other cases, success included, it is empty, so callers
// must look at the flag first.
CQelResult<path> CVCFileSystemUtilities::RemoveControllerWorkDir(path dir) const {
  const CQelDirHelper helper(dir, false);
  if (!helper.Exists()) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_WRN, "Directory %s dosen't exists, nothing to remove.",
                      Narrow(helper.ToString()).c_str());
    return {path(), false};
  }
  const CQelResult<CQelFilesystemError> removal = helper.Remove();
  if (!removal.IsSuccess()) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "Can't remove directory %s!",
                      Narrow(helper.ToString()).c_str());
    const CQelFilesystemError error = removal.GetValue();
    return {error.GetErrorPath(), false};
  }
  // A removal that reported success is checked against the file system, and a directory that is
  // still there turns the result into a failure.
  if (helper.Exists()) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "Directory at %s could not be removed.",
                      Narrow(helper.ToString()).c_str());
    return {path(), false};
  }
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "Directory at %s has been removed.",
                    Narrow(helper.ToString()).c_str());
  return {path(), true};
}
