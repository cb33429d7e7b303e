#pragma once

#include "tolvane/ivccommandlistener.h"
#include "tolvane/tolvane_export.h"

/// Hands each command of a command document (CVCXmlPerformCommand) to the matching operation of
/// a host's listener, with the parameters the operation takes converted from text, and traces
/// every step. The listener is borrowed, never owned.
class TOLVANE_API CVCPerformCommandDistributor {
 public:
  /// A null listener is accepted; every distribution then fails.
  explicit CVCPerformCommandDistributor(IVCCommandListener* listener);
  /// Copy construction and assignment.
  ///@{
  CVCPerformCommandDistributor(const CVCPerformCommandDistributor& other);
  CVCPerformCommandDistributor& operator=(const CVCPerformCommandDistributor& other);
  ///@}
  virtual ~CVCPerformCommandDistributor();

  /// Distributes every command of the null-terminated document text, in document order. False,
  /// before any listener call, when there is no listener, no text or no valid document; true
  /// otherwise, also when the document holds no command. Unknown names are traced and skipped.
  bool DistributeCommand(const wchar_t* commandText);

 private:
  IVCCommandListener* m_listener;
};
