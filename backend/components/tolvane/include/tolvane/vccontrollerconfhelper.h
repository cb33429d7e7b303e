#pragma once

#include <string>
#include <xercesc/util/XercesDefs.hpp>

#include "halvek/QelProcEnvironment.h"
#include "kernel/windows_types.h"
#include "tolvane/tolvane_export.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

/// Two services for hosts that read XML configuration documents of their own: a schema out of a
/// module's resources, and the environment variables of a configuration element:
///
/// @code{.unparsed}
///   <environment>
///     <variable name="LANG" value="C"/>
///   </environment>
/// @endcode
class TOLVANE_API CVCControllerConfHelper {
 public:
  CVCControllerConfHelper();
  /// Copy construction and assignment.
  ///@{
  CVCControllerConfHelper(const CVCControllerConfHelper& other);
  CVCControllerConfHelper& operator=(const CVCControllerConfHelper& other);
  ///@}
  virtual ~CVCControllerConfHelper();

  /// The schema text of resource `resourceId` of the module whose handle (base address) is
  /// given; false, with a trace point, when the module holds no such resource.
  bool LoadXSDFromResource(std::wstring& xsd, HINSTANCE moduleHandle, unsigned short resourceId);

  /// Adds the variables of the "variable" elements directly under `environmentElement` (their
  /// "name" and "value" attributes, an absent one read as empty) to `environment`, in document
  /// order and all at once at the end. False, and `environment` untouched, for a null element.
  bool ReadEnvironment(const XERCES_CPP_NAMESPACE::DOMElement* environmentElement,
                       CQelProcEnvironment& environment);
};
