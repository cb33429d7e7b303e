#include "tolvane/vcperformcommanddistributor.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "halvek/QelTypeConverter.h"
#include "korvil/korvil_trace.h"
#include "vccommandreader.h"
#include "vcnarrowtext.h"

KORVIL_MODULE("tolvane");

namespace {

using tolvane::Narrow;
using namespace std::string_view_literals;

unsigned long ToULong(const std::wstring& text) {
  return CQelTypeConverter::StringToULong(text.c_str());
}

// The converter's value whatever its flag says, for a text that is no number too.
unsigned int ToUInt32(const std::wstring& text) {
  return CQelTypeConverter::StringToUInt32(text.c_str()).GetValue();
}

// Calls the listener operation that `command` names; false for a name it does not know.
bool Dispatch(IVCCommandListener& listener, const VCPerformCommandStruct& command) {
  const std::wstring_view name = command.name;
  const std::wstring& p1 = command.parameter1;
  const std::wstring& p2 = command.parameter2;
  const std::wstring& p3 = command.parameter3;
  if (name == L"ResetShmSection"sv) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "Distribute command: VC_NCU_COMMAND_RESETSHM (shmname=%s)",
                      Narrow(p1).c_str());
    listener.ResetShmSection(p1);
  } else if (name == L"SetTimeout"sv) {
    const unsigned long timeout = ToULong(p1);
    // The timeout is a raw 32-bit argument that the trace reader formats.
    KORVIL_TRACE(KORVIL_LEVEL_INF, "Distribute command: VC_COMMAND_SETTIMEOUT (timeout=%lu)",
                 static_cast<std::uint32_t>(timeout));
    listener.SetTimeout(timeout);
  } else if (name == L"SetParentWnd"sv) {
    const unsigned long window = ToULong(p1);
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "Distribute command: VC_COMMAND_SETPARENTWND (hwnd=%s)",
                      Narrow(p1).c_str());
    listener.SetParentWnd(window);
  } else if (name == L"ReadNumericData"sv) {
    const unsigned int type = ToUInt32(p2);
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_READNUMERICDATA (name=%s, type=%s)",
                      Narrow(p1).c_str(), Narrow(p2).c_str());
    listener.ReadNumericData(p1, type);
  } else if (name == L"WriteNumericData"sv) {
    const unsigned int type = ToUInt32(p2);
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_WRITENUMERICDATA (name=%s, type=%s)",
                      Narrow(p1).c_str(), Narrow(p2).c_str());
    listener.WriteNumericData(p1, type);
  } else if (name == L"AddCatalogEntry"sv) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_ADD_CATALOG_ENTRY (name=%s)",
                      Narrow(p1).c_str());
    listener.AddCatalogEntry(p1);
  } else if (name == L"RegisterJobList"sv) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "Distribute command: VC_COMMAND_REGISTER_JOBLIST (name=%s)",
                      Narrow(p1).c_str());
    listener.RegisterJobList(p1);
  } else if (name == L"UnregisterJobList"sv) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_UNREGISTER_JOBLIST (name=%s)",
                      Narrow(p1).c_str());
    listener.UnregisterJobList(p1);
  } else if (name == L"VCEvent"sv) {
    const unsigned int event = ToUInt32(p1);
    const unsigned int first = ToUInt32(p2);
    const unsigned int second = ToUInt32(p3);
    KORVIL_TRACE_TEXT(
        KORVIL_LEVEL_INF,
        "Distribute command: VC_COMMAND_VCEVENT (event=%s, parameter1=%s, parameter2=%s)",
        Narrow(p1).c_str(), Narrow(p2).c_str(), Narrow(p3).c_str());
    listener.VCEvent(event, first, second);
  } else if (name == L"CopyPLCDATA"sv) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "Distribute command: VC_COMMAND_COPY_PLCDATA (name=%s)",
                      Narrow(p1).c_str());
    listener.CopyPLCDATA();
  } else if (name == L"RegisterForeignProcessID"sv) {
    const unsigned long processId = ToULong(p1);
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_REGISTER_FOREIGN_PROCESS_ID (parameter1=%s)",
                      Narrow(p1).c_str());
    listener.RegisterForeignProcessID(processId);
  } else if (name == L"UploadToolData"sv) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_UPLOAD_TOOLDATA (parameter1=%s)",
                      Narrow(p1).c_str());
    listener.UploadToolData(p1);
  } else if (name == L"RegisterForToolDataChange"sv) {
    const unsigned int event = ToUInt32(p1);
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF,
                      "Distribute command: VC_COMMAND_REGISTER_FOR_TOOLDATA_CHANGE (event=%s)",
                      Narrow(p1).c_str());
    listener.RegisterForToolDataChange(event);
  } else if (name == L"UnregisterFromToolDataChange"sv) {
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
  // The text is parsed where the host holds it, without a copy.
  CQelXMLHandler document(commandText, std::char_traits<wchar_t>::length(commandText));
  if (!document.IsValidXML()) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Invalid command!");
    return false;
  }
  // The commands are handed on as they are read, in document order, each read into the same
  // record, whose strings keep their memory from one command to the next: the records of a
  // command document's list, without the list. Reading them has no failure of its own (the list
  // of a valid document always comes), so a valid document is distributed whole; the failure
  // trace below stands for a list that was not obtained.
  VCPerformCommandStruct command;
  const bool read = tolvane::ForEachCommand(document, command, [&] {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "Read command: %s (parameter=%s)",
                      Narrow(command.name).c_str(), Narrow(command.parameter1).c_str());
    if (!Dispatch(*m_listener, command)) {
      KORVIL_TRACE_TEXT(KORVIL_LEVEL_WRN,
                        "Unknown command %s has been received, no action performed",
                        Narrow(command.name).c_str());
    }
  });
  if (!read) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "GetCommandList failed (command=%s)!",
                      Narrow(commandText).c_str());
    return false;
  }
  return true;
}
