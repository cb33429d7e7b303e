# Front door: `make demo` runs the command-line program on its built-in sample, `make test`
# builds everything and runs every test. Both install what they need first.
PRESET ?= default
BUILD  := build/$(PRESET)

.PHONY: all bootstrap configure build demo test asan tsan bench fuzz package package-test docs format clean \
        bootstrap-windows windows test-windows bench-windows

all: build

bootstrap:
	@bash scripts/bootstrap.sh

configure: bootstrap
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

demo: build
	@$(BUILD)/tools/tolvane/tolvane demo

test: build
	@ctest --preset $(PRESET)

asan:
	@$(MAKE) --no-print-directory test PRESET=asan

tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan

bench: build
	@bash scripts/run_benchmarks.sh $(BUILD)

fuzz: bootstrap
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz --target tolvane_fuzz_targets
	@bash scripts/run_fuzz.sh build/fuzz

# Debian packages in build/package/debs, checked by lintian; package-test installs them in a
# throwaway root and builds the example host against them.
package:
	@bash scripts/bootstrap.sh package
	@bash scripts/make_packages.sh

package-test: package
	@bash tests/package/deb_install_test.sh build/package/debs $(CURDIR)

# The API reference of the public headers in build/docs/html; a Doxygen warning fails it.
docs:
	@bash scripts/bootstrap.sh docs
	@rm -rf build/docs && mkdir -p build && doxygen docs/api/Doxyfile
	@echo "API reference: build/docs/html/index.html"

# The 32-bit Windows DLLs, cross-built with mingw-w64; their tests run under Wine.
bootstrap-windows:
	@bash scripts/bootstrap.sh windows

windows: bootstrap-windows
	@bash scripts/wine-run.sh --prepare
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows

test-windows: windows
	@bash scripts/wine-run.sh --prepare
	@ctest --preset windows

# The benchmark rows that make sense under Wine (bench/table-windows.txt), as `make bench` does.
bench-windows: bootstrap-windows
	@bash scripts/bootstrap-windows.sh bench
	@cmake --preset windows-bench >/dev/null
	@cmake --build --preset windows-bench
	@bash scripts/wine-run.sh --prepare
	@BENCH_TABLE=bench/table-windows.txt bash scripts/run_benchmarks.sh build/windows-bench

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
