/*
 * Checks how an XML text becomes a list of command records: which elements count, which attributes
 * are read and how their values are converted. Most tests go through one helper that parses a
 * text, expects it to be valid and returns each record as a single string to compare. The last two
 * work on the document object directly, to follow what happens to the caller's list and to see an
 * invalid text.
 */
#include "tolvane/vccommanddocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// name, count, parameter1..3 of a record, for matching.
std::wstring Show(const VCPerformCommandStruct& r) {
  // Empty fields still leave their bars, so a record with nothing in it shows as "|0|||".
  return r.name + L"|" + std::to_wstring(r.parameterCount) + L"|" + r.parameter1 + L"|" +
         r.parameter2 + L"|" + r.parameter3;
}

std::list<std::wstring> Commands(const std::wstring& text) {
  const CVCXmlPerformCommand document(text);
  EXPECT_TRUE(document.IsValidCommand());
  std::list<VCPerformCommandStruct> list;
  EXPECT_TRUE(document.GetCommandList(list));
  std::list<std::wstring> shown;
  for (const auto& record : list) shown.push_back(Show(record));
  return shown;
}

// The count is stored but does not limit what is read: the record with count 0 still carries "y",
// and the one with count 3 has just one value. parameter4 is ignored, a missing name leaves the
// name empty without dropping the record, and entity references arrive as the characters they
// stand for.
TEST(CommandDocument, ReadsTheAttributesOfEachCommandInDocumentOrder) {
  EXPECT_THAT(
      Commands(L"<?xml version=\"1.0\"?>\n"
               L"<commands>\n"
               L"  <command name=\"SetTimeout\" parameterCount=\"1\" parameter1=\"5000\"/>\n"
               L"  <!-- a comment -->\n"
               L"  <?pi data?>\n"
               L"  <command name=\"A\" parameterCount=\"3\" parameter1=\"x\"/>\n"
               L"  <command name=\"A\" parameterCount=\"0\" parameter1=\"y\" parameter4=\"z\"/>\n"
               L"  <command parameterCount=\"2\" parameter2=\"&lt;&amp;&gt;\"/>\n"
               L"</commands>"),
      ElementsAre(L"SetTimeout|1|5000||", L"A|3|x||", L"A|0|y||", L"|2||<&>|"));
}

// Only the exact names count: names of the same length that differ in one place, at either end
// or in case, are other attributes.
TEST(CommandDocument, AttributesAreMatchedByTheirWholeName) {
  // The wrong spellings stand both before and after the right ones, and the second command lists
  // its attributes in reverse, so neither first match nor last match nor a fixed order would give
  // these records.
  EXPECT_THAT(Commands(L"<commands><command Name=\"n\" namE=\"n\" parameterCount=\"2\" "
                       L"parametercount=\"9\" Parameter1=\"a\" parameter1=\"b\" "
                       L"xarameter2=\"c\" parameteR3=\"d\" parameter3=\"e\" name=\"N\"/>"
                       L"<command parameter3=\"3\" parameter2=\"2\" Parameter1=\"x\" "
                       L"parameter1=\"1\" name=\"M\" parameterCount=\"1\" namE=\"m\"/>"
                       L"</commands>"),
              ElementsAre(L"N|2|b||e", L"M|1|1|2|3"));
}

TEST(CommandDocument, ValuesKeepCharactersBeyondTheFirstPlaneAndReferences) {
  EXPECT_THAT(Commands(L"<commands><command name=\"N\u00e9\" parameterCount=\"1\" "
                       L"parameter1=\"a\U0001F600b&#x1F601;\" parameter2=\"&#233;\"/>"
                       L"</commands>"),
              ElementsAre(L"N\u00e9|1|a\U0001F600b\U0001F601|\u00e9|"));
}

// Only "outer" remains. The commands element may lie deeper than the root, but the first one found
// is the only one read. Commands nested in another command or element, an element in other case
// and one with a namespace prefix are all left out.
TEST(CommandDocument, OnlyDirectCommandChildrenOfTheFirstCommandsElementCount) {
  EXPECT_THAT(Commands(L"<root>"
                       L"<command name=\"outside\" parameterCount=\"0\"/>"
                       L"<group><commands>"
                       L"  <command name=\"outer\" parameterCount=\"0\">"
                       L"    <command name=\"nested\" parameterCount=\"0\"/>"
                       L"  </command>"
                       L"  <Command name=\"cased\" parameterCount=\"0\"/>"
                       L"  <x:command xmlns:x=\"urn:x\" name=\"prefixed\" parameterCount=\"0\"/>"
                       L"  <other><command name=\"grandchild\" parameterCount=\"0\"/></other>"
                       L"  text"
                       L"</commands></group>"
                       L"<commands><command name=\"second list\" parameterCount=\"0\"/></commands>"
                       L"<COMMANDS><command name=\"upper\" parameterCount=\"0\"/></COMMANDS>"
                       L"</root>"),
              ElementsAre(L"outer|0|||"));
}

TEST(CommandDocument, ARejectedParameterCountLeavesAFreshRecord) {
  // A valid count is plain decimal digits within unsigned 32 bits. 4294967296 is one too large;
  // signs, blanks, hex and fractions are refused, and so is any character after the digits, even
  // after a long run of zeros.
  const wchar_t* const counts[] = {
      L"",     L"-1",         L"+1",  L" 1",          L"1 ",
      L"0x10", L"4294967296", L"1.0", L"1\U0001F600", L"00000000000000001\U0001F600"};
  for (const wchar_t* count : counts) {
    // Name and parameter1 vanish along with the bad count, but the record itself stays in the
    // list.
    EXPECT_THAT(Commands(std::wstring(L"<commands><command name=\"N\" parameterCount=\"") + count +
                         L"\" parameter1=\"p\"/></commands>"),
                ElementsAre(L"|0|||"))
        << count;
  }
  // A missing count is treated like a rejected one. Leading zeros are allowed at any length tried
  // here, so both long forms give 42, and 4294967295 is still accepted.
  EXPECT_THAT(Commands(L"<commands><command name=\"N\" parameter1=\"p\"/>"
                       L"<command name=\"M\" parameterCount=\"4294967295\"/>"
                       L"<command name=\"L\" parameterCount=\"000000000000042\"/>"
                       L"<command name=\"K\" parameterCount=\"0000000000000000042\"/></commands>"),
              ElementsAre(L"|0|||", L"M|4294967295|||", L"L|42|||", L"K|42|||"));
}

TEST(CommandDocument, TheListIsReplacedEveryTimeAndOutlivesTheDocument) {
  // Starts with two blank records, which the first call must remove; the second call must not add
  // a duplicate.
  std::list<VCPerformCommandStruct> list(2);
  auto document = std::make_unique<CVCXmlPerformCommand>(
      L"<commands><command name=\"\U0001F600\" parameterCount=\"1\" parameter1=\"\u00e9\"/>"
      L"</commands>");
  EXPECT_TRUE(document->GetCommandList(list));
  EXPECT_TRUE(document->GetCommandList(list));
  // From here on the strings in the list have to stand on their own, without the parsed document
  // behind them.
  document.reset();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Show(list.front()), L"\U0001F600|1|\u00e9||");

  EXPECT_TRUE(CVCXmlPerformCommand(L"<config/>").GetCommandList(list));
  EXPECT_THAT(list, IsEmpty());
}

// The inner element is never closed, so the text does not parse. GetCommandList still returns true
// and clears the list, so a caller can tell an invalid text from one without commands only through
// IsValidCommand.
TEST(CommandDocument, AnInvalidTextGivesAnEmptyList) {
  const CVCXmlPerformCommand document(L"<commands><command parameterCount=\"1\"></commands>");
  EXPECT_FALSE(document.IsValidCommand());
  std::list<VCPerformCommandStruct> list(1);
  EXPECT_TRUE(document.GetCommandList(list));
  EXPECT_THAT(list, IsEmpty());
}

}  // namespace
