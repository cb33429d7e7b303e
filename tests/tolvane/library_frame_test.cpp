#include "tolvane/vcsystemmetrics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/XMLString.hpp>

#include "kernel/performance_counter.h"
#include "tolvane/vcpathinfo.h"

namespace {

// Parses a small document and answers its root element's name. Nobody here initialises the XML
// platform: the library's entry did when the library was loaded.
std::string RootName(const char* document) {
  using namespace xercesc;
  XercesDOMParser parser;
  parser.setDisableDefaultEntityResolution(true);
  MemBufInputSource source(reinterpret_cast<const XMLByte*>(document), std::strlen(document),
                           "test");
  parser.parse(source);
  const DOMDocument* parsed = parser.getDocument();
  if (parsed == nullptr || parsed->getDocumentElement() == nullptr) return {};
  char* name = XMLString::transcode(parsed->getDocumentElement()->getNodeName());
  std::string result = name;
  XMLString::release(&name);
  return result;
}

TEST(LibraryFrame, XmlPlatformIsUpWithoutInitialising) {
  // Use the library so the linker keeps it (and its entry) in the process.
  EXPECT_FALSE(CVCPathInfo::GetInstallPath().empty());
  EXPECT_EQ(RootName("<Commands><Command name=\"x\"/></Commands>"), "Commands");
}

TEST(LibraryFrame, ThreadsComingAndGoingLeaveThePlatformUp) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { EXPECT_EQ(RootName("<a/>"), "a"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(RootName("<b/>"), "b");
}

TEST(SystemMetrics, CounterAdvancesAndCopiesBehaveAlike) {
  const CVCSystemMetrics metrics;
  const CVCSystemMetrics copy(metrics);
  CVCSystemMetrics assigned;
  assigned = metrics;
  const LARGE_INTEGER a = metrics.GetPerformanceCount();
  const LARGE_INTEGER b = copy.GetPerformanceCount();
  const LARGE_INTEGER c = assigned.GetPerformanceCount();
  EXPECT_GT(a.QuadPart, 0);
  EXPECT_LE(a.QuadPart, b.QuadPart);
  EXPECT_LE(b.QuadPart, c.QuadPart);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Two milliseconds at the counter's frequency (ticks are ns on POSIX, the system's on Windows).
  LARGE_INTEGER frequency;
  ASSERT_TRUE(kernel::QueryPerformanceFrequency(&frequency));
  EXPECT_GE(metrics.GetPerformanceCount().QuadPart - c.QuadPart, frequency.QuadPart / 500);
}

}  // namespace
