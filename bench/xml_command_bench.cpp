// A command document of 1000 commands: its distribution to a listener that does nothing, and
// its command list, each beside a bare Xerces-C DOM parse of the same text (the floor: the
// parser alone, given text that is already UTF-16, making no list and calling nobody).
#include <benchmark/benchmark.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <chrono>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "kernel/text_encoding.h"
#include "test_support/idle_listener.h"
#include "tolvane/vccommanddocument.h"
#include "tolvane/vcperformcommanddistributor.h"

namespace {

using tolvane::test::IdleListener;

constexpr int kCommands = 1000;

// Every command name in turn, with parameters of the kind each takes.
const std::wstring& Document() {
  static const std::wstring text = [] {
    const wchar_t* const rows[][4] = {
        {L"ResetShmSection", L"NCU_SHM_1", L"", L""},
        {L"SetTimeout", L"5000", L"", L""},
        {L"SetParentWnd", L"4196354", L"", L""},
        {L"ReadNumericData", L"/Channel/Parameter/R[1]", L"3", L""},
        {L"WriteNumericData", L"/Channel/Parameter/R[2]", L"3", L""},
        {L"AddCatalogEntry", L"tools/drill_6mm", L"", L""},
        {L"RegisterJobList", L"jobs/part_17", L"", L""},
        {L"UnregisterJobList", L"jobs/part_16", L"", L""},
        {L"VCEvent", L"12", L"1", L"0"},
        {L"CopyPLCDATA", L"", L"", L""},
        {L"RegisterForeignProcessID", L"4711", L"", L""},
        {L"UploadToolData", L"T1 drill 6mm", L"", L""},
        {L"RegisterForToolDataChange", L"7", L"", L""},
        {L"UnregisterFromToolDataChange", L"", L"", L""},
    };
    std::wstring t = L"<?xml version=\"1.0\"?>\n<commands>\n";
    for (int i = 0; i < kCommands; ++i) {
      const auto& row = rows[i % 14];
      t += L"  <command name=\"" + std::wstring(row[0]) + L"\" parameterCount=\"3\" parameter1=\"" +
           row[1] + L"\" parameter2=\"" + row[2] + L"\" parameter3=\"" + row[3] + L"\"/>\n";
    }
    return t + L"</commands>\n";
  }();
  return text;
}

void PerCommand(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kCommands);
}

// One parse of text that is UTF-16 already, as the command document hands it to the parser.
void ParseUnits(xercesc::XercesDOMParser& parser, const std::u16string& units) {
  using namespace xercesc;
  MemBufInputSource source(reinterpret_cast<const XMLByte*>(units.data()),
                           units.size() * sizeof(char16_t), "bench", false);
  source.setEncoding(XMLUni::fgXMLChEncodingString);
  parser.parse(source);
  benchmark::DoNotOptimize(parser.getDocument());
}

void BM_Distribute(benchmark::State& state) {
  IdleListener listener;
  CVCPerformCommandDistributor distributor(&listener);
  for (auto _ : state) benchmark::DoNotOptimize(distributor.DistributeCommand(Document().c_str()));
  PerCommand(state);
}
BENCHMARK(BM_Distribute);

// The peer: a fresh DOM parser per document, as the distributor makes one per call.
void BM_XercesDomParse(benchmark::State& state) {
  using namespace xercesc;
  const std::u16string units = kernel::WideToUtf16(Document());
  for (auto _ : state) {
    XercesDOMParser parser;
    parser.setDisableDefaultEntityResolution(true);
    ParseUnits(parser, units);
  }
  PerCommand(state);
}
BENCHMARK(BM_XercesDomParse);

// The time the calling thread has run, in ns: its CPU time on Linux, where a shared CPU's other
// tasks then cost it nothing; the steady clock on Windows, whose per-thread times (under Wine
// too) advance by scheduler ticks, coarser than one document.
double ThreadNanoseconds() {
#ifdef _WIN32
  return std::chrono::duration<double, std::nano>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
#else
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
#endif
}

// Distribution and the bare parse in turn, one of each per iteration, each timed on its own, in
// alternating order so that neither always runs on what the other left in the caches. Bursts of
// load from elsewhere (this machine is shared) then fall on both sides alike, which two
// benchmarks run one after the other, even interleaved by repetition, cannot promise. The two
// figures are the counters "ours" and "peer", ns per document; "ratio" is ours over the peer's
// in the same repetition.
void BM_DistributeBesideParse(benchmark::State& state) {
  using namespace xercesc;
  IdleListener listener;
  CVCPerformCommandDistributor distributor(&listener);
  const std::u16string units = kernel::WideToUtf16(Document());
  const auto distribute = [&] {
    benchmark::DoNotOptimize(distributor.DistributeCommand(Document().c_str()));
  };
  const auto parse = [&] {
    XercesDOMParser parser;
    parser.setDisableDefaultEntityResolution(true);
    ParseUnits(parser, units);
  };
  double ours = 0;
  double peer = 0;
  bool parseFirst = false;
  for (auto _ : state) {
    const double start = ThreadNanoseconds();
    if (parseFirst)
      parse();
    else
      distribute();
    const double middle = ThreadNanoseconds();
    if (parseFirst)
      distribute();
    else
      parse();
    const double end = ThreadNanoseconds();
    (parseFirst ? peer : ours) += middle - start;
    (parseFirst ? ours : peer) += end - middle;
    parseFirst = !parseFirst;
  }
  state.counters["ours"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
  state.counters["peer"] = benchmark::Counter(peer, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_DistributeBesideParse);

// The same parser kept across documents: what a host that parses many documents might do.
void BM_XercesDomParseReusedParser(benchmark::State& state) {
  using namespace xercesc;
  const std::u16string units = kernel::WideToUtf16(Document());
  XercesDOMParser parser;
  parser.setDisableDefaultEntityResolution(true);
  for (auto _ : state) ParseUnits(parser, units);
  PerCommand(state);
}
BENCHMARK(BM_XercesDomParseReusedParser);

// The command document's parse alone: the wide text converted, parsed and checked.
void BM_CommandDocumentParse(benchmark::State& state) {
  for (auto _ : state) {
    const CVCXmlPerformCommand document(Document());
    benchmark::DoNotOptimize(document.IsValidCommand());
  }
  PerCommand(state);
}
BENCHMARK(BM_CommandDocumentParse);

// GetCommandList on a document parsed once.
void BM_GetCommandList(benchmark::State& state) {
  const CVCXmlPerformCommand document(Document());
  std::list<VCPerformCommandStruct> list;
  for (auto _ : state) {
    document.GetCommandList(list);
    benchmark::DoNotOptimize(list.size());
  }
  PerCommand(state);
}
BENCHMARK(BM_GetCommandList);

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Freed memory stays with the allocator instead of going back to the kernel at every document:
  // otherwise about 170 page faults a document come and go with the heap's top (both sides have
  // as many when run alone), and taken in turn they fall on whichever side happens to grow the
  // heap again after the other one shrank it.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
