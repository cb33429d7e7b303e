/*
 * Answers two questions about a path straight from Boost.Filesystem, without keeping any state.
 */
#include "tolvane/vcfilesystemoperationprovider.h"

#include <boost/filesystem/operations.hpp>

IVCFileSystemOperationProvider::~IVCFileSystemOperationProvider() = default;

CVCFileSystemOperationProvider::CVCFileSystemOperationProvider() = default;
CVCFileSystemOperationProvider::CVCFileSystemOperationProvider(
    const CVCFileSystemOperationProvider&) = default;
CVCFileSystemOperationProvider& CVCFileSystemOperationProvider::operator=(
    const CVCFileSystemOperationProvider&) = default;
CVCFileSystemOperationProvider::~CVCFileSystemOperationProvider() = default;

// Looks at the link itself, whereas IsExisting follows it: a link whose target is gone is a
// symbolic link here but does not exist there.
bool CVCFileSystemOperationProvider::IsSymbolicLink(const boost::filesystem::path& element) const {
  return boost::filesystem::is_symlink(element);
}

bool CVCFileSystemOperationProvider::IsExisting(const boost::filesystem::path& element) const {
  return boost::filesystem::exists(element);
}
