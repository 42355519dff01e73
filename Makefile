# Tarnwick: `make run` builds and starts the program, `make test` builds and runs every test.
# Both install what is missing first (Debian packages through apt-get).

BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
WIN_BUILD  ?= build-windows
WIN_DIST   ?= dist/windows
WIN_CURL    = $(WIN_BUILD)/deps/curl
WIN_DEFLATE = $(WIN_BUILD)/deps/libdeflate
WIN_CMAKE   = cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
              "-DTARNWICK_WINDOWS_PREFIX=$(abspath $(WIN_CURL));$(abspath $(WIN_DEFLATE))" $(CMAKE_ARGS)
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps configure build run test sanitize-build test-sanitize bench fuzz windows test-windows test-windows-platform deb clean

all: build

deps:
	@scripts/install-deps.sh

# The packages are looked for again only when the list of them changed, and CMake configures
# only a build folder it has not configured (it reconfigures itself when a CMakeLists.txt
# changes); `make configure` configures anew, with CMAKE_ARGS.
$(BUILD)/.deps-installed: scripts/install-deps.sh
	@scripts/install-deps.sh
	@mkdir -p $(BUILD) && touch $@

$(BUILD)/CMakeCache.txt: $(BUILD)/.deps-installed
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The programs and the window only: the test suites are built by `make test` (and `make build`).
PROGRAMS = tarnwick tarnwick-build tarnwick-verify tarnwick-publish orvzip_driver

run: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)
	@scripts/run.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

sanitize-build: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-sanitize: sanitize-build
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_BENCH=ON -DTARNWICK_BUILD_TESTS=OFF $(CMAKE_ARGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@if [ -x bench/run.sh ]; then bench/run.sh $(BENCH_BUILD); else echo "no benchmarks yet"; fi

fuzz:
	@TARNWICK_FUZZ_DEPS=1 scripts/install-deps.sh
	@if [ -x fuzz/run.sh ]; then fuzz/run.sh $(FUZZ_BUILD); else echo "no fuzz targets yet"; fi

# The Linux packages dist/linux/tarnwick-cli_VERSION-1_amd64.deb (the command-line programs, no Qt)
# and dist/linux/tarnwick_VERSION-1_amd64.deb (the window), checked with lintian and run from a
# temporary folder. Only the packed programs are built, not the test suites.
PACKED = tarnwick tarnwick-build tarnwick-verify tarnwick-publish orvzip_driver

deb: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(PACKED)
	@TARNWICK_DEB_DEPS=1 scripts/install-deps.sh
	scripts/check-deb.sh $$(scripts/package-deb.sh $(BUILD) dist/linux)

# The Windows programs, cross-built with mingw-w64, and their packages (a portable zip and an
# installer) in $(WIN_DIST). libcurl and libdeflate are built for them once, from Debian's
# source packages.
windows:
	@TARNWICK_WINDOWS_DEPS=1 scripts/install-deps.sh
	scripts/windows-curl.sh $(WIN_CURL)
	scripts/windows-libdeflate.sh $(WIN_DEFLATE)
	$(WIN_CMAKE)
	cmake --build $(WIN_BUILD) -j $(JOBS) --target tarnwick-build tarnwick-verify tarnwick-publish orvzip_driver Tarnwick
	cmake --install $(WIN_BUILD) --prefix $(WIN_DIST)
	scripts/check-windows-imports.sh $(WIN_DIST)/Tarnwick.exe $(WIN_DIST)/tarnwick-build.exe $(WIN_DIST)/tarnwick-verify.exe $(WIN_DIST)/tarnwick-publish.exe $(WIN_DIST)/orvzip.exe
	scripts/package-windows.sh $(WIN_DIST)

# The suites, the Win32 window's among them, and the installer, built for Windows and run
# under 64-bit Wine (with an X server of its own when there is no display). Every test runs
# once: a failure is a failure, never retried away.
test-windows: windows build
	scripts/wine-session.sh $(WIN_BUILD) sh -c 'cmake --build $(WIN_BUILD) -j $(JOBS) && \
	  ctest --test-dir $(WIN_BUILD) --output-on-failure --timeout 300 -j $(JOBS)'

# The platform layer's suite under Wine and the Linux and Windows builds compared on one tree.
test-windows-platform: windows build
	scripts/wine-session.sh $(WIN_BUILD) sh -c 'cmake --build $(WIN_BUILD) -j $(JOBS) --target tarnwick_runtime_tests && \
	  ctest --test-dir $(WIN_BUILD) --output-on-failure --timeout 300 -j $(JOBS) -L platform'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(WIN_BUILD) $(WIN_DIST) dist/linux
