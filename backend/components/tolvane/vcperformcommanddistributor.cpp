#include "tolvane/vcperformcommanddistributor.h"

#include <cstdint>
#include <list>
#include <string>

#include "halvek/QelTypeConverter.h"
#include "korvil/korvil_trace.h"
#include "tolvane/vccommanddocument.h"
#include "vcnarrowtext.h"

KORVIL_MODULE("tolvane");

namespace {

using tolvane::Narrow;

unsigned long ToULong(const std::wstring& text) {
  return CQelTypeConverter::StringToULong(text.c_str());
}

// The converter's value whatever its flag says: a text that is no number passes on as the
// converter's value for it.
unsigned int ToUInt32(const std::wstring& text) {
  return CQelTypeConverter::StringToUInt32(text.c_str()).GetValue();
}

// Calls the listener operation that `command` names; false for a name it does not know.
bool Dispatch(IVCCommandListener& listener, const VCPerformCommandStruct& command) {
  const std::wstring& name = command.name;
  const std::wstring& p1 = command.parameter1;
  const std::wstring& p2 = command.parameter2;
  const std::wstring& p3 = command.parameter3;
  if (name == L"ResetShmSection") {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "Distribute command: VC_NCU_COMMAND_RESETSHM (shmname=%s)",
                      Narrow(p1).c_str());
    listener.ResetShmSection(p1);
  } else if (name == L"SetTimeout") {
    const unsigned long timeout = ToULong(p1);
    // The timeout is a raw 32-bit argument that the trace reader formats.
    KORVIL_TRACE(KORVIL_LEVEL_INF, "Distribute command: VC_COMMAND_SETTIMEOUT (timeout=%lu)",
                 static_cast<std::uint32_t>(timeout));
    listener.SetTimeout(timeout);
  } else if (name == L"SetParentWnd") {
    const unsigned long window = ToULong(p1);
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "Distribute command: VC_COMMAND_SETPARENTWND (hwnd=%s)",
                      Narrow(p1).c_str());
    listener.SetParentWnd(window);
  } else if (name == L"ReadNumericData") {
    const unsigned int type = ToUInt32(p2);
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_READNUMERICDATA (name=%s, type=%s)",
                      Narrow(p1).c_str(), Narrow(p2).c_str());
    listener.ReadNumericData(p1, type);
  } else if (name == L"WriteNumericData") {
    const unsigned int type = ToUInt32(p2);
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_WRITENUMERICDATA (name=%s, type=%s)",
                      Narrow(p1).c_str(), Narrow(p2).c_str());
    listener.WriteNumericData(p1, type);
  } else if (name == L"AddCatalogEntry") {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_ADD_CATALOG_ENTRY (name=%s)",
                      Narrow(p1).c_str());
    listener.AddCatalogEntry(p1);
  } else if (name == L"RegisterJobList") {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "Distribute command: VC_COMMAND_REGISTER_JOBLIST (name=%s)",
                      Narrow(p1).c_str());
    listener.RegisterJobList(p1);
  } else if (name == L"UnregisterJobList") {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_UNREGISTER_JOBLIST (name=%s)",
                      Narrow(p1).c_str());
    listener.UnregisterJobList(p1);
  } else if (name == L"VCEvent") {
    const unsigned int event = ToUInt32(p1);
    const unsigned int first = ToUInt32(p2);
    const unsigned int second = ToUInt32(p3);
    KORVIL_TRACE_TEXT(
        KORVIL_LEVEL_INF,
        "Distribute command: VC_COMMAND_VCEVENT (event=%s, parameter1=%s, parameter2=%s)",
        Narrow(p1).c_str(), Narrow(p2).c_str(), Narrow(p3).c_str());
    listener.VCEvent(event, first, second);
  } else if (name == L"CopyPLCDATA") {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "Distribute command: VC_COMMAND_COPY_PLCDATA (name=%s)",
                      Narrow(p1).c_str());
    listener.CopyPLCDATA();
  } else if (name == L"RegisterForeignProcessID") {
    const unsigned long processId = ToULong(p1);
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_REGISTER_FOREIGN_PROCESS_ID (parameter1=%s)",
                      Narrow(p1).c_str());
    listener.RegisterForeignProcessID(processId);
  } else if (name == L"UploadToolData") {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_UPLOAD_TOOLDATA (parameter1=%s)",
                      Narrow(p1).c_str());
    listener.UploadToolData(p1);
  } else if (name == L"RegisterForToolDataChange") {
    const unsigned int event = ToUInt32(p1);
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_REGISTER_FOR_TOOLDATA_CHANGE (event=%s)",
                      Narrow(p1).c_str());
    listener.RegisterForToolDataChange(event);
  } else if (name == L"UnregisterFromToolDataChange") {
    KORVIL_TRACE(KORVIL_LEVEL_INF,
                 "Distribute command: VC_COMMAND_UNREGISTER_FROM_TOOLDATA_CHANGE");
    listener.UnregisterFromToolDataChange();
  } else {
    return false;
  }
  return true;
}

}  // namespace

CVCPerformCommandDistributor::CVCPerformCommandDistributor(IVCCommandListener* listener)
    : m_listener(listener) {}

CVCPerformCommandDistributor::CVCPerformCommandDistributor(
    const CVCPerformCommandDistributor& other) = default;

CVCPerformCommandDistributor& CVCPerformCommandDistributor::operator=(
    const CVCPerformCommandDistributor& other) = default;

CVCPerformCommandDistributor::~CVCPerformCommandDistributor() { m_listener = nullptr; }

bool CVCPerformCommandDistributor::DistributeCommand(const wchar_t* commandText) {
  if (m_listener == nullptr) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "No listener, no distribution :(");
    return false;
  }
  if (commandText == nullptr) {
    KORVIL_TRACE(KORVIL_LEVEL_WRN, "Empty command, no distribution :(");
    return false;
  }
  const std::wstring text(commandText);
  const CVCXmlPerformCommand document(text);
  if (!document.IsValidCommand()) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Invalid command!");
    return false;
  }
  std::list<VCPerformCommandStruct> commands;
  if (!document.GetCommandList(commands)) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "GetCommandList failed (command=%s)!",
                      Narrow(text).c_str());
    return false;
  }
  for (const VCPerformCommandStruct& command : commands) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "Read command: %s (parameter=%s)",
                      Narrow(command.name).c_str(), Narrow(command.parameter1).c_str());
    if (!Dispatch(*m_listener, command)) {
      KORVIL_TRACE_TEXT(KORVIL_LEVEL_WRN,
                        "Unknown command %s has been received, no action performed",
                        Narrow(command.name).c_str());
    }
  }
  return true;
}
