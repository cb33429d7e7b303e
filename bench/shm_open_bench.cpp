// Opening a 64 KByte shared memory: through the creator from a configuration (three key
// look-ups, the name check, open, size, map, and closing the previous view), beside bare
// shm_open + fstat + mmap (and munmap + close) of the same section.
//
//   shm_open_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "brunsel/VCShmHeader.h"
#include "brunsel/VCShmHelper.h"
#include "halvek/QelWinAPIWrapper.h"
#include "test_support/scratch.h"
#include "tolvane/vcncuconfigreader.h"
#include "tolvane/vcshmcreator.h"

namespace {

// A section with header and one without, and a configuration naming them; all removed at the end.
struct Fixture {
  std::string name = "tolvane-bench-shm-" + std::to_string(getpid());
  std::wstring wide{name.begin(), name.end()};
  tolvane::test::TempDir dir{"tolvane-bench"};
  std::string config = dir / "NCUConfig.ini";
  CVCShmHeader plain{std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>())};
  CVCShmHeader header{std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>())};
  std::unique_ptr<CVCNcuConfigReader> reader;

  Fixture() {
    plain.CreateSharedMemoryWithoutHeader(wide, 64 * 1024);
    header.CreateSharedMemoryWithHeader(wide + L"-h", 64 * 1024);
    std::ofstream(config) << "[Plain]\nSharedMemoryName=" << name
                          << "\nSharedMemorySize=64\nSharedMemoryType=0\n[Header]\n"
                          << "SharedMemoryName=" << name
                          << "-h\nSharedMemorySize=64\nSharedMemoryType=1\n";
    reader = std::make_unique<CVCNcuConfigReader>(config);
  }
};

void CreatorOpen(benchmark::State& state, const wchar_t* section) {
  Fixture fixture;
  CVCShmCreator creator(fixture.reader.get(), std::make_shared<CQelWinAPIWrapper>());
  for (auto _ : state)
    if (!creator.OpenShMFromConfig(section)) state.SkipWithError("open failed");
}
BENCHMARK_CAPTURE(CreatorOpen, WithoutHeader, L"Plain");
BENCHMARK_CAPTURE(CreatorOpen, WithHeader, L"Header");

void BareShmOpenMmap(benchmark::State& state) {
  Fixture fixture;
  const std::string name = "/" + fixture.name;
  for (auto _ : state) {
    const int descriptor = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    struct stat status;
    fstat(descriptor, &status);
    void* view = mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    benchmark::DoNotOptimize(view);
    munmap(view, 65536);
    close(descriptor);
  }
}
BENCHMARK(BareShmOpenMmap);

}  // namespace

BENCHMARK_MAIN();
