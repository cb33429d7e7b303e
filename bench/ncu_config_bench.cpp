// Reading an NCU configuration of 200 sections (100 shared memories, 100 semaphores): making
// the reader, which reads the whole file, and one look-up of a name and of a number; beside
// Boost.PropertyTree's INI parser and libinih (its C++ reader, which also folds case) on the
// same file.
//
//   ncu_config_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <INIReader.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <fstream>
#include <string>

#include "test_support/scratch.h"
#include "tolvane/vcncuconfigreader.h"

namespace {

// The file, written once per process into a folder of its own and removed at exit.
struct ConfigFile {
  // Has to stay declared before path: members are initialized in declaration order, and path is
  // built from dir.
  tolvane::test::TempDir dir{"tolvane-bench"};
  std::string path = dir / "NCUConfig.ini";
  ConfigFile() {
    std::ofstream out(path);
    // Both counts have to match the loops below, which write entries 1 to 100 of each kind.
    out << "[NCU]\nSharedMemoryCount=100\nSemaphoreCount=100\n";
    // The [NCU] section only names the other sections: entry 77 gives SharedMemorySection77=Shm77
    // and SemaphoreSection77=Sem77, which the next two loops define.
    for (int i = 1; i <= 100; ++i)
      out << "SharedMemorySection" << i << "=Shm" << i << "\nSemaphoreSection" << i << "=Sem" << i
          << "\n";
    // The values follow from the index, so Shm77 gets the name AxisData77, size 16 * 77 = 1232 and
    // type 77 % 2 = 1.
    for (int i = 1; i <= 100; ++i)
      out << "\n; shared memory " << i << "\n[Shm" << i << "]\nSharedMemoryName=AxisData" << i
          << "\nSharedMemorySize=" << 16 * i << "\nSharedMemoryType=" << i % 2 << "\n";
    for (int i = 1; i <= 100; ++i)
      out << "\n[Sem" << i << "]\nSemaphoreName=AxisLock" << i
          << "\nSemaphoreClientCount=4\nSemaphoreInitCount=4\n";
  }
};

// The first call writes the file, and its stream is closed when the constructor ends, so the text
// is complete before a parser opens it.
const ConfigFile& File() {
  static const ConfigFile file;
  return file;
}

void ReaderConstruct(benchmark::State& state) {
  // Made before the loop, so that neither writing the file nor building the path is timed.
  const boost::filesystem::path path(File().path);
  for (auto _ : state) {
    CVCNcuConfigReader reader(path);
    benchmark::DoNotOptimize(&reader);
  }
}
BENCHMARK(ReaderConstruct);

void ReaderGetSemaphoreName(benchmark::State& state) {
  const CVCNcuConfigReader reader(File().path);
  // The look-ups use section 77, which lies well inside the file, and the key string is built
  // outside the timed loop.
  const std::wstring section = L"Sem77";
  std::wstring name;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.GetSemaphoreName(section, name));
    benchmark::DoNotOptimize(name.data());
  }
}
BENCHMARK(ReaderGetSemaphoreName);

void ReaderGetSHMSizeKByte(benchmark::State& state) {
  const CVCNcuConfigReader reader(File().path);
  const std::wstring section = L"Shm77";
  unsigned size = 0;
  // Both the returned value and the output argument are kept alive, so the compiler can't drop the
  // look-up.
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.GetSHMSizeKByte(section, size));
    benchmark::DoNotOptimize(size);
  }
}
BENCHMARK(ReaderGetSHMSizeKByte);

void PropertyTreeParse(benchmark::State& state) {
  for (auto _ : state) {
    boost::property_tree::ptree tree;
    boost::property_tree::ini_parser::read_ini(File().path, tree);
    benchmark::DoNotOptimize(&tree);
  }
}
BENCHMARK(PropertyTreeParse);

void PropertyTreeGetString(benchmark::State& state) {
  boost::property_tree::ptree tree;
  boost::property_tree::ini_parser::read_ini(File().path, tree);
  for (auto _ : state) {
    // The dot splits the path into section and key; the result, AxisLock77, is a new string in
    // each iteration.
    std::string name = tree.get<std::string>("Sem77.SemaphoreName");
    benchmark::DoNotOptimize(name.data());
  }
}
BENCHMARK(PropertyTreeGetString);

void PropertyTreeGetUnsigned(benchmark::State& state) {
  boost::property_tree::ptree tree;
  boost::property_tree::ini_parser::read_ini(File().path, tree);
  // The tree holds text, so each get also converts "1232" to a number; a missing key would throw.
  for (auto _ : state) benchmark::DoNotOptimize(tree.get<unsigned>("Shm77.SharedMemorySize"));
}
BENCHMARK(PropertyTreeGetUnsigned);

void InihParse(benchmark::State& state) {
  for (auto _ : state) {
    // The constructor does the whole parse; ParseError only returns its stored result.
    INIReader reader(File().path);
    benchmark::DoNotOptimize(reader.ParseError());
  }
}
BENCHMARK(InihParse);

void InihGetString(benchmark::State& state) {
  const INIReader reader(File().path);
  for (auto _ : state) {
    std::string name = reader.Get("Sem77", "SemaphoreName", "");
    benchmark::DoNotOptimize(name.data());
  }
}
BENCHMARK(InihGetString);

void InihGetUnsigned(benchmark::State& state) {
  const INIReader reader(File().path);
  // The text is converted on each call here too, but a missing key would give the default 0
  // instead of throwing.
  for (auto _ : state) benchmark::DoNotOptimize(reader.GetInteger("Shm77", "SharedMemorySize", 0));
}
BENCHMARK(InihGetUnsigned);

}  // namespace

BENCHMARK_MAIN();
