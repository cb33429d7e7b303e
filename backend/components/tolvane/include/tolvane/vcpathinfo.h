#pragma once

#include <boost/filesystem/path.hpp>

#include "kernel/windows_types.h"
#include "tolvane/tolvane_export.h"

/// Where the controller's files live. Every path is computed afresh on each call; nothing is
/// created, checked or cached, and whoever uses a path creates or opens what it names.
///
/// With A the per-user application directory:
///   A/Keldara/Automation/Talveros                   the per-user controller directory
///   A/Keldara/Automation/Talveros/machine.vcp       the project file
///   A/Keldara/Automation/Talveros/ncu/NCUConfig.ini the NCU configuration file
///   A/Keldara/Automation/Talveros/ncu/card          the virtual CF card
class TOLVANE_API CVCPathInfo {
 public:
  /// Copy construction and assignment.
  ///@{
  CVCPathInfo(const CVCPathInfo& other);
  CVCPathInfo& operator=(const CVCPathInfo& other);
  ///@}

  /// The directory of this library's own module file, whatever the executable's directory is.
  static boost::filesystem::path GetInstallPath();
  /// The per-user controller directory, A/Keldara/Automation/Talveros.
  static boost::filesystem::path GetUserTempDirPath();
  /// The controller directory's ncu folder.
  static boost::filesystem::path GetUserTempNcuDirPath();
  /// The NCU configuration file, ncu/NCUConfig.ini in the controller directory.
  static boost::filesystem::path GetNCUConfigFilePath();
  /// The project file, machine.vcp in the controller directory.
  static boost::filesystem::path GetProjectFilePath();
  /// The virtual CF card, the folder ncu/card in the controller directory.
  static boost::filesystem::path GetVirtualCFCardPath();

 private:
  /// The tests' way to the private getters below; the library itself defines nothing of it.
  friend struct CVCPathInfoTestSeam;

  CVCPathInfo();
  virtual ~CVCPathInfo();

  static boost::filesystem::path GetLibraryDirPath();
  /// The directory of the module's file; empty when its name can't be had in 2048 characters.
  static boost::filesystem::path GetModuleDirectoryPath(HINSTANCE module);
  static boost::filesystem::path GetProcessExecutableDir();
  /// Empty when the working directory can't be read into 260 characters.
  static boost::filesystem::path GetCurrentWorkingDir();
};
