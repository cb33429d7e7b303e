#pragma once

#include <string>

#include "halvek/QelExport.h"
#include "kernel/windows_types.h"

/// Reads resources out of a loaded module's resource table (QelResourceTable.h). The module is
/// named by its handle, the base address of its loaded image; the table must be the module's
/// own, not one that a library it depends on exports.
class HALVEK_API CQelResourceLoadHelper {
 public:
  /// The resources of the module whose handle is given; the module must stay loaded.
  explicit CQelResourceLoadHelper(HINSTANCE module);
  /// Copy construction and assignment.
  ///@{
  CQelResourceLoadHelper(const CQelResourceLoadHelper&) = default;
  CQelResourceLoadHelper& operator=(const CQelResourceLoadHelper&) = default;
  ///@}
  virtual ~CQelResourceLoadHelper() = default;

  /// The text (UTF-8 in the module, a leading byte-order mark dropped) of resource `resourceId`.
  /// False, with `xsd` untouched, when the module is not loaded, has no table of its own, or
  /// holds no resource of that id.
  bool LoadXSDFromResource(unsigned int resourceId, std::wstring& xsd) const;

 private:
  HINSTANCE m_module;
};
