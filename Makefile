# Front door: the real work is CMake's and CTest's.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
# Developers and CI build with warnings as errors; a plain cmake build does not.
CMAKE_ARGS ?= -DTAGSMITH_WERROR=ON
JOBS ?= $(shell nproc)
# ccache caches a compile that uses a precompiled header only with these.
export CCACHE_SLOPPINESS ?= pch_defines,time_macros
# make install: where the program goes, and a staging folder in front of it (packagers).
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build configure run test bench asan fuzz release install package clean preview-picture

all: build

configure:
	@scripts/install-deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Starts the wizard in the folder of the sample libraries; printer bytes go to a file,
# and how to look at them is said when the wizard ends. Only the program and the samples
# are built for it, and the build says nothing unless something is wrong.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target tagsmith tagsmith_samples -- --quiet
	@cd $(BUILD)/samples && TAGSMITH_PRINTER="$(abspath $(BUILD))/printer.prn" ../tagsmith; status=$$?; \
	echo "The printer bytes of every run are added to $(BUILD)/printer.prn. To see them:"; \
	echo "  $(BUILD)/tagsmith preview $(BUILD)/printer.prn --terminal"; \
	echo "  $(BUILD)/tagsmith preview $(BUILD)/printer.prn -o labels.pdf"; \
	exit $$status

test: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

bench: build
	@scripts/install-deps --with-bench
	@ls $(BUILD)/bench/bench_* >/dev/null 2>&1 || { echo "no benchmark programs (is libbenchmark-dev installed?)" >&2; exit 1; }
	@for b in $(BUILD)/bench/bench_*; do "$$b" --benchmark_min_time=0.2 || exit 1; done

# The README's picture of a sample label, made by the renderer from the sample library.
preview-picture: build
	$(BUILD)/tagsmith print --library $(BUILD)/samples/PARTY.SHP --graphic CAKE --printer ibm \
	  --line "TAGSMITH STUDIO" --line "1 NOWHERE LANE" --line "EXAMPLETOWN ZZ 00000" \
	  --preview docs/label-preview.png

# The whole suite under AddressSanitizer and UBSan.
asan:
	LSAN_OPTIONS="suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0" \
	$(MAKE) test BUILD=build-asan BUILD_TYPE=Debug CMAKE_ARGS="-DTAGSMITH_WERROR=ON -DTAGSMITH_SANITIZE=ON -DTAGSMITH_BENCH=OFF"

# A clang build of everything, then each fuzz target for a short while. The printer-stream
# targets take inputs of up to 1 MB, each within 256 MB and 5 s: a slow or greedy input is
# a finding (AddressSanitizer keeps only 32 MB of freed memory aside, so that the budget
# counts the program's memory).
FUZZ_SECONDS ?= 15
fuzz:
	@scripts/install-deps --with-clang
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTAGSMITH_WERROR=ON -DTAGSMITH_FUZZ=ON -DTAGSMITH_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@for f in build-fuzz/fuzz_*; do \
	  mkdir -p build-fuzz/logs; log="build-fuzz/logs/$$(basename $$f).log"; \
	  case "$$f" in *fuzz_stream_*) budget="-max_len=1048576 -rss_limit_mb=256 -timeout=5" ;; *) budget= ;; esac; \
	  ASAN_OPTIONS=quarantine_size_mb=32 "$$f" -max_total_time=$(FUZZ_SECONDS) $$budget -artifact_prefix=build-fuzz/ \
	    >"$$log" 2>&1 || { tail -40 "$$log"; exit 1; }; \
	  echo "$$f: $$(grep -E '^Done' "$$log")"; \
	done

# The program (stripped, as in the package), the sample libraries, the man pages and
# TAGSMITH.DOC under PREFIX.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --strip

# A Debian package of the same files, installing under /usr, in $(BUILD).
package: build
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/*.deb

# Release builds as a packager makes them, with g++ and with clang++; any warning fails.
release:
	@scripts/install-deps --with-clang
	@for cxx in g++ clang++; do \
	  dir=build-release-$$cxx; \
	  cmake -S . -B $$dir -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$$cxx -DTAGSMITH_WERROR=ON >/dev/null && \
	  cmake --build $$dir -j $(JOBS) >$$dir/build.log 2>&1 || { tail -60 $$dir/build.log; exit 1; }; \
	  echo "release build with $$cxx: clean"; \
	done

clean:
	rm -rf $(BUILD) build-asan build-fuzz build-release-g++ build-release-clang++
