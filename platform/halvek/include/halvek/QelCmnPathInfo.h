#pragma once

#include <boost/filesystem/path.hpp>

#include "halvek/QelExport.h"

/// The per-user areas a program may keep files in.
enum WorkspaceAreaEnum {
  QEL_WORKSPACE_USER_HOME = 0,
  QEL_WORKSPACE_USER_CONFIG = 1,
  QEL_WORKSPACE_USER_CACHE = 2,
  QEL_WORKSPACE_USER_APPDATA = 3,
};

/// The per-user directories of the workspace areas, as the desktop's base-directory conventions
/// name them.
class HALVEK_API CQelCmnPathInfo {
 public:
  virtual ~CQelCmnPathInfo() = default;

  /// An absolute per-user directory for the area, or an empty path when none can be found.
  /// Nothing is created. For the application-data area (3): an absolute $XDG_DATA_HOME, else
  /// $HOME/.local/share, else the password database's home directory followed by .local/share.
  static boost::filesystem::path GetUserAppDir(WorkspaceAreaEnum area);
};
