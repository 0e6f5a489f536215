# The two commands of the quick start, and the project's other chores.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build, run the whole test suite
#               (the Linux build first, then the Windows one under Wine)
#   make test-windows   the Windows build and its tests alone
#   make bench  optimised build of its own (and the Windows programs the
#               figure under Wine needs), then the speed figures
#   make package        the Debian packages, build/dbfcheck_<version>_amd64.deb
#                       (the command line) and build/vorlund_<version>_amd64.deb
#                       (the window)
#   make package-windows  the Windows zip and installer, in build-windows/

BUILD ?= build
WINDOWS_BUILD ?= build-windows
BENCH_BUILD ?= build-bench
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test test-windows run clean bench package \
        package-windows

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)
	$(MAKE) --no-print-directory test-windows

# Cross-compiled with mingw-w64, run under Wine. The Linux dbfcheck is built
# too: dbfcheck.exe's output is compared with it; and the Linux file server
# stand-in, where there is one, for a network drive under Wine. The toolchain file counts
# only when the build directory is made, so it is given only then.
WINDOWS_TOOLCHAIN = $(if $(wildcard $(WINDOWS_BUILD)/CMakeCache.txt),,\
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)

test-windows: configure
	bash scripts/install-deps.sh windows
	cmake --build $(BUILD) -j$(JOBS) --target dbfcheck
	if cmake --build $(BUILD) --target help | grep -q '\bshare_fs\b'; then \
	  cmake --build $(BUILD) -j$(JOBS) --target share_fs; fi
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  $(WINDOWS_TOOLCHAIN) \
	  -DVORLUND_LINUX_DBFCHECK=$(CURDIR)/$(BUILD)/bin/dbfcheck \
	  -DVORLUND_LINUX_SHARE_FS=$$(test -x $(BUILD)/bin/share_fs && \
	    echo $(CURDIR)/$(BUILD)/bin/share_fs)
	cmake --build $(WINDOWS_BUILD) -j$(JOBS) --target all package_windows
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j$(JOBS)

run: build
	./$(BUILD)/bin/vorlund

package: build
	cd $(BUILD) && cpack -G DEB

# For Windows users: build-windows/vorlund-<version>-win64.zip (the two
# programs, README.txt, LICENSE.txt) and build-windows/vorlund-<version>-setup.exe
# (a per-user NSIS installer).
package-windows:
	bash scripts/install-deps.sh windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  $(WINDOWS_TOOLCHAIN)
	cmake --build $(WINDOWS_BUILD) -j$(JOBS) --target package_windows

# Not part of test: the figures are timings, and the machine may be busy.
bench:
	bash scripts/install-deps.sh bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	  -DVORLUND_TESTS=OFF -DVORLUND_BENCH=ON
	cmake --build $(BENCH_BUILD) -j$(JOBS)
	bash scripts/install-deps.sh windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  $(WINDOWS_TOOLCHAIN)
	cmake --build $(WINDOWS_BUILD) -j$(JOBS) --target dbfcheck win_window_bench
	bash bench/run_bench.sh $(BENCH_BUILD) $(WINDOWS_BUILD)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(BENCH_BUILD)

# The table-check fuzzer for ten minutes, keeping the inputs it finds in
# $(BUILD)/fuzz/corpus for the next time.
.PHONY: fuzz
fuzz: deps
	bash fuzz/run.sh $(BUILD)/fuzz -1 600 --keep
