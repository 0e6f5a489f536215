# The two commands of the quick start, and the project's other chores.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build, run the whole test suite
#   make bench  optimised build of its own, then the speed figures

BUILD ?= build
BENCH_BUILD ?= build-bench
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run clean bench

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

# dbfcheck exits 1 when it reports findings; that is not a failure here.
run: build
	./$(BUILD)/bin/dbfcheck -r || [ $$? -eq 1 ]

# Not part of test: the figures are timings, and the machine may be busy.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	  -DVORLUND_TESTS=OFF -DVORLUND_BENCH=ON
	cmake --build $(BENCH_BUILD) -j$(JOBS)
	bash bench/run_bench.sh $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
