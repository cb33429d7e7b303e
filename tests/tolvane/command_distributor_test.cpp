/*
 * Checks that the distributor turns a wide-character XML text into listener calls and trace
 * entries. Small helpers build the XML, a recording listener logs the calls it receives, and a
 * trace capture collects the entries, so that a test can compare both against exact lists. The
 * first tests go through the commands one by one, the later ones through order, rejected records,
 * failing input, a throwing listener and a parser short of memory. A capture has to exist before
 * the distribution starts, since it yields only what was written after it began.
 */
#include "tolvane/vcperformcommanddistributor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/text_encoding.h"
#include "recording_listener.h"
#include "test_support/failing_xml_memory.h"
#include "test_support/trace_capture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using tolvane::test::RecordingListener;
using tolvane::test::TraceCapture;

// Level and text of every entry written since the capture began.
std::vector<std::string> Traced(const TraceCapture& trace) {
  // Level and text are joined by one space, which gives lines such as "INF Read command:
  // SetTimeout (parameter=3)".
  std::vector<std::string> lines;
  for (const auto& record : trace.Records()) lines.push_back(record.levelName + " " + record.text);
  return lines;
}

// The count is 3 whatever is passed, so a parameter the caller omits is present as an empty
// attribute, not absent. Tests that need an absent attribute or another count write their XML by
// hand. Values are pasted in without escaping, so a quote, an ampersand or a less-than sign in an
// argument would change or break the document.
std::wstring Command(const std::wstring& name, const std::wstring& p1 = L"",
                     const std::wstring& p2 = L"", const std::wstring& p3 = L"") {
  return L"<command name=\"" + name + L"\" parameterCount=\"3\" parameter1=\"" + p1 +
         L"\" parameter2=\"" + p2 + L"\" parameter3=\"" + p3 + L"\"/>";
}

std::wstring Document(const std::wstring& commands) {
  return L"<commands>" + commands + L"</commands>";
}

// One row drives one distribution. The parameters go into the XML as they stand, and p1 is also
// expected in the "Read command" entry, which shows the first parameter only.
struct CommandCase {
  const wchar_t* name;
  const wchar_t* p1;
  const wchar_t* p2;
  const wchar_t* p3;
  const char* call;    // what the listener receives; null for none
  const char* traced;  // the command's own trace point after "Read command"
};

// Some rows pin down conversions. The type "x7" is no number, so the listener gets 0 while the
// trace keeps the raw "x7"; the empty third parameter of VCEvent likewise becomes 0 in the call
// and stays empty in the trace. 4294967295 is the largest unsigned 32-bit value and must arrive
// whole. The name given to CopyPLCDATA is traced but not handed on. The last two rows show that a
// name in other case or with a trailing space is unknown.
const CommandCase kCommands[] = {
    {L"ResetShmSection", L"shm1", L"", L"", "ResetShmSection(shm1)",
     "INF Distribute command: VC_NCU_COMMAND_RESETSHM (shmname=shm1)"},
    {L"SetTimeout", L"5000", L"", L"", "SetTimeout(5000)",
     "INF Distribute command: VC_COMMAND_SETTIMEOUT (timeout=5000)"},
    {L"SetParentWnd", L"123456", L"", L"", "SetParentWnd(123456)",
     "INF Distribute command: VC_COMMAND_SETPARENTWND (hwnd=123456)"},
    {L"ReadNumericData", L"axis", L"7", L"", "ReadNumericData(axis, 7)",
     "INF Distribute command: VC_COMMAND_READNUMERICDATA (name=axis, type=7)"},
    {L"WriteNumericData", L"axis", L"x7", L"", "WriteNumericData(axis, 0)",
     "INF Distribute command: VC_COMMAND_WRITENUMERICDATA (name=axis, type=x7)"},
    {L"AddCatalogEntry", L"cat", L"", L"", "AddCatalogEntry(cat)",
     "INF Distribute command: VC_COMMAND_ADD_CATALOG_ENTRY (name=cat)"},
    {L"RegisterJobList", L"jobs", L"", L"", "RegisterJobList(jobs)",
     "INF Distribute command: VC_COMMAND_REGISTER_JOBLIST (name=jobs)"},
    {L"UnregisterJobList", L"jobs", L"", L"", "UnregisterJobList(jobs)",
     "INF Distribute command: VC_COMMAND_UNREGISTER_JOBLIST (name=jobs)"},
    {L"VCEvent", L"1", L"2", L"", "VCEvent(1, 2, 0)",
     "INF Distribute command: VC_COMMAND_VCEVENT (event=1, parameter1=2, parameter2=)"},
    {L"CopyPLCDATA", L"plc", L"", L"", "CopyPLCDATA()",
     "INF Distribute command: VC_COMMAND_COPY_PLCDATA (name=plc)"},
    {L"RegisterForeignProcessID", L"4294967295", L"", L"", "RegisterForeignProcessID(4294967295)",
     "INF Distribute command: VC_COMMAND_REGISTER_FOREIGN_PROCESS_ID (parameter1=4294967295)"},
    {L"UploadToolData", L"T1 \U0001F600", L"", L"", "UploadToolData(T1 \xF0\x9F\x98\x80)",
     "INF Distribute command: VC_COMMAND_UPLOAD_TOOLDATA (parameter1=T1 \xF0\x9F\x98\x80)"},
    {L"RegisterForToolDataChange", L"3", L"", L"", "RegisterForToolDataChange(3)",
     "INF Distribute command: VC_COMMAND_REGISTER_FOR_TOOLDATA_CHANGE (event=3)"},
    {L"UnregisterFromToolDataChange", L"", L"", L"", "UnregisterFromToolDataChange()",
     "INF Distribute command: VC_COMMAND_UNREGISTER_FROM_TOOLDATA_CHANGE"},
    {L"Unknown", L"p", L"", L"", nullptr,
     "WRN Unknown command Unknown has been received, no action performed"},
    {L"settimeout", L"5000", L"", L"", nullptr,
     "WRN Unknown command settimeout has been received, no action performed"},
    {L"SetTimeout ", L"5000", L"", L"", nullptr,
     "WRN Unknown command SetTimeout  has been received, no action performed"},
};

TEST(CommandDistributor, EachCommandReachesItsOperationWithItsTrace) {
  for (const CommandCase& c : kCommands) {
    const std::string name = kernel::WideToUtf8(c.name);
    SCOPED_TRACE(name);
    RecordingListener listener;
    CVCPerformCommandDistributor distributor(&listener);
    // The capture starts after the distributor is built, so the exact match on two entries below
    // covers the distribution alone.
    TraceCapture trace;
    // An unknown command does not fail the distribution: the result is true for the rows without a
    // call too.
    EXPECT_TRUE(distributor.DistributeCommand(Document(Command(c.name, c.p1, c.p2, c.p3)).c_str()));
    if (c.call != nullptr)
      EXPECT_THAT(listener.calls, ElementsAre(c.call));
    else
      EXPECT_THAT(listener.calls, IsEmpty());
    // ElementsAre also fixes the order and the number of entries: first what was read, then what
    // was done with it, and nothing more.
    EXPECT_THAT(Traced(trace), ElementsAre("INF Read command: " + name +
                                               " (parameter=" + kernel::WideToUtf8(c.p1) + ")",
                                           c.traced));
  }
}

// The two points of fixed text: the text is the point's own, the entry carries only the raw
// arguments (the timeout as one 32-bit value), never a formatted text.
TEST(CommandDistributor, FixedTextPointsCarryOnlyTheirArguments) {
  // The byte counts differ by the argument alone: 16 for the entry without one, 20 for the entry
  // with a 4-byte timeout. 70000 does not fit in 16 bits, so a value cut to that width would show
  // up as 4464.
  struct {
    const wchar_t* name;
    const wchar_t* p1;
    const char* text;
    std::size_t entryBytes;  // the entry's header and its arguments
  } const cases[] = {
      {L"SetTimeout", L"70000", "Distribute command: VC_COMMAND_SETTIMEOUT (timeout=70000)", 20},
      {L"UnregisterFromToolDataChange", L"",
       "Distribute command: VC_COMMAND_UNREGISTER_FROM_TOOLDATA_CHANGE", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingListener listener;
    TraceCapture trace;
    CVCPerformCommandDistributor(&listener).DistributeCommand(
        Document(Command(c.name, c.p1)).c_str());
    const auto records = trace.Records();
    // This has to stop the test on a mismatch, because records[1] is read next. Entry 0 is the
    // "Read command" entry; entry 1 is the command's own.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].text, c.text);
    EXPECT_EQ(records[1].raw.size(), c.entryBytes);
    for (const auto& record : records) {
      EXPECT_EQ(record.label, "tolvane");
      EXPECT_EQ(record.file, "vcperformcommanddistributor.cpp");
    }
  }
}

// Throws from one operation, as a host's listener may.
class ThrowingListener : public RecordingListener {
 public:
  // Nothing is recorded here, so a SetTimeout command leaves no trace in calls; the other
  // operations still record through the base class.
  void SetTimeout(unsigned long) override { throw std::runtime_error("host failure"); }
};

// The second of three commands throws. The call before it stays recorded, the exception passes
// through DistributeCommand to the caller with its type intact, and the third command is not
// reached, so CopyPLCDATA appears once and not twice.
TEST(CommandDistributor, AListenersExceptionEndsTheDistribution) {
  ThrowingListener listener;
  EXPECT_THROW(
      CVCPerformCommandDistributor(&listener).DistributeCommand(
          Document(Command(L"CopyPLCDATA") + Command(L"SetTimeout", L"1") + Command(L"CopyPLCDATA"))
              .c_str()),
      std::runtime_error);
  EXPECT_THAT(listener.calls, ElementsAre("CopyPLCDATA()"));
}

TEST(CommandDistributor, TextBeyondTheBasicPlaneReachesTheListenerUnchanged) {
  // U+1F600 and U+10348 each need two units in UTF-16, so a conversion that loses or splits a pair
  // would alter the text. The comparison uses the wide strings in texts, which keeps UTF-8
  // conversion out of the result.
  const std::wstring text = L"\U0001F600 K\u00f6ln \U00010348";
  RecordingListener listener;
  EXPECT_TRUE(CVCPerformCommandDistributor(&listener).DistributeCommand(
      Document(Command(L"UploadToolData", text) + Command(L"ReadNumericData", text, L"1"))
          .c_str()));
  EXPECT_THAT(listener.texts, ElementsAre(text, text));
}

// Four commands give three calls: Nope is passed over, and neither it nor the comment and line
// breaks disturb the order of the others.
TEST(CommandDistributor, CommandsGoInDocumentOrderAndUnknownOnesAreSkipped) {
  RecordingListener listener;
  CVCPerformCommandDistributor distributor(&listener);
  const std::wstring document =
      Document(Command(L"SetTimeout", L"1") + L"\n  <!-- between -->\n" + Command(L"Nope") +
               Command(L"CopyPLCDATA") + Command(L"SetTimeout", L"2"));
  // The result is true although the document contains an unknown command.
  EXPECT_TRUE(distributor.DistributeCommand(document.c_str()));
  // The same document again: every command once more; copies share the listener.
  CVCPerformCommandDistributor copy(distributor);
  EXPECT_TRUE(copy.DistributeCommand(document.c_str()));
  EXPECT_THAT(listener.calls, ElementsAre("SetTimeout(1)", "CopyPLCDATA()", "SetTimeout(2)",
                                          "SetTimeout(1)", "CopyPLCDATA()", "SetTimeout(2)"));
}

// A count of "one" is no number, which voids the whole record and not just the count. The trace
// therefore shows an empty name and an empty parameter, although the XML says SetTimeout and 9,
// and the record counts as an unknown command. The valid command after it is still carried out
// with its own value, 3.
TEST(CommandDistributor, ARejectedParameterCountIsAnUnknownCommand) {
  RecordingListener listener;
  TraceCapture trace;
  EXPECT_TRUE(CVCPerformCommandDistributor(&listener).DistributeCommand(
      Document(L"<command name=\"SetTimeout\" parameterCount=\"one\" parameter1=\"9\"/>" +
               Command(L"SetTimeout", L"3"))
          .c_str()));
  EXPECT_THAT(listener.calls, ElementsAre("SetTimeout(3)"));
  EXPECT_THAT(Traced(trace),
              ElementsAre("INF Read command:  (parameter=)",
                          "WRN Unknown command  has been received, no action performed",
                          "INF Read command: SetTimeout (parameter=3)",
                          "INF Distribute command: VC_COMMAND_SETTIMEOUT (timeout=3)"));
}

// Every command is read afresh: a rejected one after a valid one is unknown, and a parameter a
// command leaves out is empty, not the one the command before it had.
TEST(CommandDistributor, NoCommandTakesAnythingFromTheOneBefore) {
  RecordingListener listener;
  TraceCapture trace;
  EXPECT_TRUE(CVCPerformCommandDistributor(&listener).DistributeCommand(
      Document(Command(L"ReadNumericData", L"axis", L"7") +
               L"<command name=\"SetTimeout\" parameterCount=\"one\" parameter1=\"9\"/>"
               L"<command name=\"ReadNumericData\" parameterCount=\"1\" parameter1=\"b\"/>")
          .c_str()));
  // The last command has no parameter2, so its type is empty and converts to 0. A 7 here would
  // have been left over from the first command, and a call to SetTimeout would mean that the
  // rejected record had been used.
  EXPECT_THAT(listener.calls, ElementsAre("ReadNumericData(axis, 7)", "ReadNumericData(b, 0)"));
  EXPECT_THAT(Traced(trace),
              ElementsAre("INF Read command: ReadNumericData (parameter=axis)",
                          "INF Distribute command: VC_COMMAND_READNUMERICDATA (name=axis, type=7)",
                          "INF Read command:  (parameter=)",
                          "WRN Unknown command  has been received, no action performed",
                          "INF Read command: ReadNumericData (parameter=b)",
                          "INF Distribute command: VC_COMMAND_READNUMERICDATA (name=b, type=)"));
}

// These texts are all well-formed, so distributing them succeeds, with no call and not even a
// trace entry. The third holds only an element spelled with a capital C, which is not taken for a
// command; the fourth has a proper command, but outside a commands element.
TEST(CommandDistributor, DocumentsWithoutCommandsCallNothing) {
  const wchar_t* const documents[] = {
      L"<config/>",
      L"<commands/>",
      L"<commands> <!-- none --> <Command name=\"SetTimeout\" parameterCount=\"1\"/> </commands>",
      L"<root><command name=\"SetTimeout\" parameterCount=\"1\" parameter1=\"1\"/></root>",
  };
  for (const wchar_t* document : documents) {
    RecordingListener listener;
    TraceCapture trace;
    EXPECT_TRUE(CVCPerformCommandDistributor(&listener).DistributeCommand(document));
    EXPECT_THAT(listener.calls, IsEmpty());
    EXPECT_THAT(Traced(trace), IsEmpty());
  }
}

TEST(CommandDistributor, FailuresComeBeforeAnyCallInTheirOrder) {
  RecordingListener listener;
  const std::wstring valid = Document(Command(L"SetTimeout", L"1"));
  // The rows follow the order of the checks. With both listener and text null, the missing
  // listener is the one reported, so it is tested first. A null text is only a warning, whereas an
  // empty string goes on to be parsed and ends as an invalid command. The last row is refused for
  // its document type declaration, although its entity is internal and unused.
  struct {
    IVCCommandListener* listener;
    const wchar_t* text;
    const char* traced;
  } const cases[] = {
      {nullptr, nullptr, "ERR No listener, no distribution :("},
      {nullptr, valid.c_str(), "ERR No listener, no distribution :("},
      {&listener, nullptr, "WRN Empty command, no distribution :("},
      {&listener, L"", "ERR Invalid command!"},
      {&listener, L"<commands><command name=\"SetTimeout\" parameterCount=\"1\">",
       "ERR Invalid command!"},
      {&listener, L"<!DOCTYPE commands [<!ENTITY t \"1\">]><commands/>", "ERR Invalid command!"},
  };
  for (const auto& c : cases) {
    TraceCapture trace;
    EXPECT_FALSE(CVCPerformCommandDistributor(c.listener).DistributeCommand(c.text));
    EXPECT_THAT(Traced(trace), ElementsAre(c.traced));
  }
  // The cases share one listener, so this single check at the end covers each of them.
  EXPECT_THAT(listener.calls, IsEmpty());
}

// A declaration that points to a file outside the document makes the whole text invalid. The
// command is not distributed with an empty parameter in place of the entity either: there is no
// call, and the only trace is the error.
TEST(CommandDistributor, AnOutsideEntityIsNeitherReadNorDistributed) {
  RecordingListener listener;
  TraceCapture trace;
  EXPECT_FALSE(CVCPerformCommandDistributor(&listener).DistributeCommand(
      L"<!DOCTYPE commands [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
      L"<commands><command name=\"UploadToolData\" parameterCount=\"1\" parameter1=\"&e;\"/>"
      L"</commands>"));
  EXPECT_THAT(listener.calls, IsEmpty());
  EXPECT_THAT(Traced(trace), ElementsAre("ERR Invalid command!"));
}

// The parser runs out of memory at each of its allocations in turn: the distribution fails as for
// an invalid document, before any call, and the host goes on.
TEST(CommandDistributor, RunningOutOfMemoryFailsTheDistribution) {
  const std::wstring text = Document(Command(L"SetTimeout", L"5") + Command(L"CopyPLCDATA"));
  // The budget grows by one allocation per round, starting at none. Rounds that run out must fail
  // in the same way; the first budget that suffices is checked for full success and ends the loop.
  for (unsigned long allowed = 0;; ++allowed) {
    // An upper bound, so that a parser that never reports success ends the test instead of looping
    // forever.
    ASSERT_LT(allowed, 100000u) << "the parse never got enough";
    SCOPED_TRACE(allowed);
    RecordingListener listener;
    TraceCapture trace;
    bool distributed = false;
    bool ranOut = false;
    {
      // The limit applies only inside this block. The outcome is copied to ranOut because the
      // object is gone when the checks below run.
      tolvane::test::FailingXmlMemory memory(allowed);
      ASSERT_NO_THROW(distributed =
                          CVCPerformCommandDistributor(&listener).DistributeCommand(text.c_str()));
      ranOut = memory.RanOut();
      if (!ranOut) {
        // Checked only for the round that got enough: once the distribution is over, each block
        // the parser took must have been given back.
        EXPECT_EQ(memory.Outstanding(), 0u);
      }
    }
    if (ranOut) {
      EXPECT_FALSE(distributed);
      // The first command was perhaps already parsed when memory ran out, yet it must not be
      // called: parsing has to finish before the first call.
      EXPECT_THAT(listener.calls, IsEmpty());
      EXPECT_THAT(Traced(trace), ElementsAre("ERR Invalid command!"));
      continue;
    }
    EXPECT_TRUE(distributed);
    EXPECT_THAT(listener.calls, ElementsAre("SetTimeout(5)", "CopyPLCDATA()"));
    break;
  }
}

}  // namespace
