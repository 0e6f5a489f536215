# The two commands of the quick start, and the project's other chores.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build, run the whole test suite

BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run clean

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

clean:
	rm -rf $(BUILD)

# The table-check fuzzer for ten minutes, keeping the inputs it finds in
# $(BUILD)/fuzz/corpus for the next time.
.PHONY: fuzz
fuzz: deps
	bash fuzz/run.sh $(BUILD)/fuzz -1 600 --keep
