#pragma once

#include <list>
#include <string>
#include <xercesc/util/XercesDefs.hpp>

#include "halvek/QelXMLHandler.h"
#include "tolvane/tolvane_export.h"
#include "tolvane/vcperformcommandstruct.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

/// A command document, parsed when the object is made:
///
/// @code{.unparsed}
///   <commands>
///     <command name="SetTimeout" parameterCount="1" parameter1="5000"/>
///   </commands>
/// @endcode
///
/// The commands are the "command" elements directly under the first "commands" element; names
/// are compared exactly, prefixes and case included. The class interprets no command name.
class TOLVANE_API CVCXmlPerformCommand {
 public:
  /// Parses the text now (no DOCTYPE, no outside entities); IsValidCommand() tells whether it
  /// parsed.
  explicit CVCXmlPerformCommand(const std::wstring& xmlText);
  /// Not copyable.
  ///@{
  CVCXmlPerformCommand(const CVCXmlPerformCommand&) = delete;
  CVCXmlPerformCommand& operator=(const CVCXmlPerformCommand&) = delete;
  ///@}
  virtual ~CVCXmlPerformCommand();

  /// Whether the text is a well-formed document that parsed without error.
  bool IsValidCommand() const;

  /// Replaces the content of `list` with the document's commands, in document order; true. A
  /// command whose parameterCount is absent or not an unsigned 32-bit number stays a fresh
  /// record (empty name), which a distributor takes for an unknown command.
  bool GetCommandList(std::list<VCPerformCommandStruct>& list) const;

 private:
  bool GetPerformCommandElement(XERCES_CPP_NAMESPACE::DOMNode* node,
                                VCPerformCommandStruct& record) const;

  /// Mutable: finding an element does not change the document, but the handler's look-up is
  /// not const.
  mutable CQelXMLHandler m_handler;
};
