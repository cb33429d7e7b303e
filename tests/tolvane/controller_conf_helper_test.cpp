/*
 * Checks a helper that reads variable elements into a process environment and loads schema texts
 * from the resources of a loaded module. The environment tests parse a text, look up the
 * environment element, pass it on together with variables the caller has already set, and compare
 * the merged result in order. One of them measures processor time at two sizes to catch work that
 * grows with the square of the input. The schema test opens a real shared library and addresses it
 * by its load address.
 */
#include "tolvane/vccontrollerconfhelper.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <xercesc/dom/DOMElement.hpp>

#include "halvek/QelXMLHandler.h"
#include "test_support/trace_capture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using tolvane::test::TraceCapture;

std::vector<std::string> Traced(const TraceCapture& trace) {
  std::vector<std::string> lines;
  for (const auto& record : trace.Records()) lines.push_back(record.levelName + " " + record.text);
  return lines;
}

TEST(ControllerConfHelper, ReadsDirectVariableChildrenInDocumentOrder) {
  // The capitalised element and the grandchild must both be skipped, as only direct children with
  // the exact name count. NOVALUE has no value attribute and is still set, to an empty string.
  CQelXMLHandler handler(
      L"<config><environment>\n"
      L"  <variable name=\"LANG\" value=\"C\"/>\n"
      L"  <!-- comment -->\n"
      L"  <Variable name=\"CASED\" value=\"no\"/>\n"
      L"  <group><variable name=\"GRANDCHILD\" value=\"no\"/></group>\n"
      L"  <variable name=\"NOVALUE\"/>\n"
      L"  <variable value=\"no name\"/>\n"
      L"  <variable name=\"HOME\" value=\"/home/\U0001F600\" extra=\"ignored\"/>\n"
      L"  <variable name=\"LANG\" value=\"de_DE\"/>\n"
      L"</environment></config>");
  ASSERT_TRUE(handler.IsValidXML());
  xercesc::DOMElement* element = nullptr;
  handler.GetElementByTagName(L"environment", element);
  ASSERT_NE(element, nullptr);

  CQelProcEnvironment environment;
  environment.AddEnvironment(L"HOME", L"/old");
  environment.AddEnvironment(L"KEEP", L"1");
  TraceCapture trace;
  EXPECT_TRUE(CVCControllerConfHelper().ReadEnvironment(element, environment));
  // The caller's variables keep their places; a name set twice in the document takes the last
  // value; a variable without a name cannot be set.
  EXPECT_THAT(environment.GetVariables(),
              ElementsAre(Pair(L"HOME", L"/home/\U0001F600"), Pair(L"KEEP", L"1"),
                          Pair(L"LANG", L"de_DE"), Pair(L"NOVALUE", L"")));
  EXPECT_THAT(Traced(trace), IsEmpty());
}

TEST(ControllerConfHelper, WithoutAnElementNothingChanges) {
  CQelProcEnvironment environment;
  environment.AddEnvironment(L"A", L"1");
  TraceCapture trace;
  // A null element gives false and an informational entry, and leaves the environment as it was.
  EXPECT_FALSE(CVCControllerConfHelper().ReadEnvironment(nullptr, environment));
  EXPECT_THAT(environment.GetVariables(), ElementsAre(Pair(L"A", L"1")));
  EXPECT_THAT(
      Traced(trace),
      ElementsAre("INF no environment-element in XML  ->  no special env variables or overrides!"));
  EXPECT_EQ(trace.Records().at(0).file, "vccontrollerconfhelper.cpp");

  CQelXMLHandler empty(L"<environment> <other/> </environment>");
  xercesc::DOMElement* element = nullptr;
  empty.GetElementByTagName(L"environment", element);
  // An element that is present but holds no variables is a success, unlike the null element above.
  EXPECT_TRUE(CVCControllerConfHelper().ReadEnvironment(element, environment));
  EXPECT_THAT(environment.GetVariables(), ElementsAre(Pair(L"A", L"1")));
}

// Each variable is looked up as it is read and again as it is merged: the work grows with the
// number of variables, not with its square. Eight times the variables must take well under
// sixty-four times as long (a linear read takes 10 to 18 times as long here, as the larger map
// leaves the caches). The thread's own processor time, the best of three runs of each size,
// keeps a busy machine, or a sanitizer's slowness, from deciding it.
std::chrono::nanoseconds ThreadTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::nanoseconds ReadManyVariables(int count) {
  std::wstring text = L"<environment>";
  // One element takes 29 fixed characters plus its number twice, so 40 covers numbers of up to
  // five digits.
  text.reserve(count * 40);
  for (int i = 0; i < count; ++i)
    text +=
        L"<variable name=\"V" + std::to_wstring(i) + L"\" value=\"" + std::to_wstring(i) + L"\"/>";
  // V7 comes a second time at the very end, so a duplicate has to be found among all the variables
  // already read.
  text += L"<variable name=\"V7\" value=\"again\"/></environment>";
  CQelXMLHandler handler(text);
  EXPECT_TRUE(handler.IsValidXML());
  xercesc::DOMElement* element = nullptr;
  handler.GetElementByTagName(L"environment", element);
  auto best = std::chrono::nanoseconds::max();
  for (int run = 0; run < 3; ++run) {
    // Each run merges into a new environment; reusing one would turn the later runs into plain
    // overwrites and measure something else.
    CQelProcEnvironment environment;
    environment.AddEnvironment(L"V1", L"the caller's");
    environment.AddEnvironment(L"CALLER", L"1");

    // Parsing is already done, so the clock covers nothing but ReadEnvironment.
    const auto start = ThreadTime();
    EXPECT_TRUE(CVCControllerConfHelper().ReadEnvironment(element, environment));
    best = std::min(best, ThreadTime() - start);

    const auto& variables = environment.GetVariables();
    // The document has count different names. V1 is already in the environment and the second V7
    // adds nothing, so CALLER is the only extra: 5001 entries for 5000 variables.
    EXPECT_EQ(variables.size(), count + 1u);
    // EXPECT_EQ does not stop the function, so this keeps the indexing below away from a list that
    // is too short.
    if (variables.size() != count + 1u) break;
    // V1 keeps the caller's first place but takes the document's value; V0 follows only after both
    // of the caller's variables.
    EXPECT_THAT(variables[0], Pair(L"V1", L"1"));
    EXPECT_THAT(variables[1], Pair(L"CALLER", L"1"));
    EXPECT_THAT(variables[2], Pair(L"V0", L"0"));
    EXPECT_THAT(variables.back(),
                Pair(L"V" + std::to_wstring(count - 1), std::to_wstring(count - 1)));
    std::wstring value;
    EXPECT_TRUE(environment.GetValue(L"V7", value));
    EXPECT_EQ(value, L"again");
  }
  return best;
}

TEST(ControllerConfHelper, ReadingManyVariablesTakesLinearTime) {
  using std::chrono::microseconds;
  const auto small = std::chrono::duration_cast<microseconds>(ReadManyVariables(5000));
  const auto large = std::chrono::duration_cast<microseconds>(ReadManyVariables(40000));
  // From 5000 to 40000 the size grows eightfold. A linear read measured at up to 18 times stays
  // below the limit of 32, while quadratic work, at about 64 times, goes over it. The minimum of 1
  // keeps the limit above zero if the small run rounds down to no microseconds.
  EXPECT_LT(large.count(), 32 * std::max<long long>(small.count(), 1))
      << small.count() << " us for 5000 variables, " << large.count() << " us for 40000";
}

// Finds the load address of a module through a symbol it exports. The null test must come first,
// because dlsym can take a null handle to mean the default search scope and find the symbol
// elsewhere. An unknown symbol makes dladdr return 0, so it ends in a null result too.
HINSTANCE LoadedBase(void* handle, const char* symbol) {
  Dl_info info{};
  if (handle == nullptr || dladdr(dlsym(handle, symbol), &info) == 0) return nullptr;
  return info.dli_fbase;
}

TEST(ControllerConfHelper, LoadsSchemasFromTheNamedModule) {
  void* module = dlopen(TOLVANE_TEST_RESOURCES, RTLD_NOW | RTLD_LOCAL);
  const HINSTANCE base = LoadedBase(module, "halvek_test_resource_module_marker");
  ASSERT_NE(base, nullptr);
  CVCControllerConfHelper helper;
  std::wstring xsd;
  TraceCapture trace;
  EXPECT_TRUE(helper.LoadXSDFromResource(xsd, base, 4711));
  EXPECT_NE(xsd.find(L"name=\"parameterCount\""), std::wstring::npos);
  // Above 32767: widened without a sign.
  EXPECT_TRUE(helper.LoadXSDFromResource(xsd, base, static_cast<unsigned short>(40000)));
  EXPECT_EQ(xsd.substr(0, 10), L"<xs:schema");
  EXPECT_THAT(Traced(trace), IsEmpty());

  // The module has no schema under number 1. The next call asks for 4711, which loaded above, so
  // its failure is due to the null module alone. Each failure writes one error entry.
  EXPECT_FALSE(helper.LoadXSDFromResource(xsd, base, 1));
  EXPECT_FALSE(CVCControllerConfHelper(helper).LoadXSDFromResource(xsd, nullptr, 4711));
  EXPECT_THAT(Traced(trace),
              ElementsAre("ERR LoadXSDFromResource failed!", "ERR LoadXSDFromResource failed!"));
  // Unloaded only after the last use of base, which points into the module's mapping.
  dlclose(module);
}

}  // namespace
