# Front door: the real work is CMake's and CTest's.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: all build configure run test bench asan fuzz clean preview-picture

all: build

configure:
	@scripts/install-deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Starts the wizard in the folder of the sample libraries; printer bytes go to a file,
# and how to look at them is said when the wizard ends.
run: build
	@cd $(BUILD)/samples && TAGSMITH_PRINTER="$(abspath $(BUILD))/printer.prn" ../tagsmith; status=$$?; \
	echo "The printer bytes of every run are added to $(BUILD)/printer.prn. To see them:"; \
	echo "  $(BUILD)/tagsmith preview $(BUILD)/printer.prn --terminal"; \
	echo "  $(BUILD)/tagsmith preview $(BUILD)/printer.prn -o labels.pdf"; \
	exit $$status

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do "$$b" --benchmark_min_time=0.2 || exit 1; done

# The README's picture of a sample label, made by the renderer from the sample library.
preview-picture: build
	$(BUILD)/tagsmith print --library $(BUILD)/samples/PARTY.SHP --graphic CAKE --printer ibm \
	  --line "TAGSMITH STUDIO" --line "1 NOWHERE LANE" --line "EXAMPLETOWN ZZ 00000" \
	  --preview docs/label-preview.png

# The whole suite under AddressSanitizer and UBSan.
asan:
	LSAN_OPTIONS="suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0" \
	$(MAKE) test BUILD=build-asan BUILD_TYPE=Debug CMAKE_ARGS="-DTAGSMITH_SANITIZE=ON -DTAGSMITH_BENCH=OFF"

# A clang build of everything, then each fuzz target for a short while.
FUZZ_SECONDS ?= 15
fuzz:
	@scripts/install-deps --with-clang
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTAGSMITH_FUZZ=ON -DTAGSMITH_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@for f in build-fuzz/fuzz_*; do \
	  mkdir -p build-fuzz/logs; log="build-fuzz/logs/$$(basename $$f).log"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build-fuzz/ >"$$log" 2>&1 || { tail -40 "$$log"; exit 1; }; \
	  echo "$$f: $$(grep -E '^Done' "$$log")"; \
	done

clean:
	rm -rf $(BUILD) build-asan build-fuzz
