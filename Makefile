# The two commands a new user needs: `make demo` and `make test`. Each installs what is missing, configures
# and builds first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# `make bench`: each benchmark repeated and summarised by its median; BENCH_ARGS adds Google Benchmark
# flags (e.g. BENCH_ARGS=--benchmark_filter=edge), BENCH_CPU pins the run to one core (e.g. BENCH_CPU=3).
BENCH_REPETITIONS ?= 5
BENCH_ARGS ?=
BENCH_CPU  ?=

.PHONY: all deps configure build test test-fast test-asan test-tsan fuzz-build test-fuzz fuzz demo bench install-user install-obs format \
        clean

all: build

deps:
	@bash tools/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXFX_SANITIZE=ON -DVEXFX_BUILD_BENCH=OFF $(CMAKE_ARGS)

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXFX_TSAN=ON -DVEXFX_BUILD_BENCH=OFF $(CMAKE_ARGS)

# The fuzzers: clang, everything instrumented for libFuzzer, AddressSanitizer and UBSan.
$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXFX_FUZZ=ON \
	  -DVEXFX_BUILD_TESTS=OFF -DVEXFX_BUILD_BENCH=OFF $(CMAKE_ARGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Every test, once as built and once under AddressSanitizer and UndefinedBehaviorSanitizer, the tests that
# run several threads at once under ThreadSanitizer, then every fuzzer for a few seconds.
test: build test-fast test-asan test-tsan test-fuzz

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# Only the tests whose threads meet in our code: instances side by side, closing under a running call, the
# render pipeline's stages, GDI objects on several threads. Mesa's and the dynamic loader's own races are
# suppressed (tests/tsan.supp); the addresses stay fixed because ThreadSanitizer cannot map its shadow
# memory around every layout the kernel's randomisation can choose.
TSAN_TARGETS = engine_tests gdi_text_tests pipeline_tests platform_tests
# Left out: module copies loaded and unloaded on several threads at once. The dynamic loader unmaps a copy
# without the tool seeing it, the next copy is mapped at the same address, and its globals then seem to race
# with the old copy's.
TSAN_EXCLUDED = FourThreadsOpenAndCloseTheirModulesAtOnce
TSAN_TESTS = \.(EngineInstances|EngineHandles|EngineEnvironment\.TwoNews|EngineBadInput\.TheLastError|Pipeline\.|ThreadContext|Fonts\.DeleteObjectOnOneThread)
test-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  setarch $$(uname -m) -R ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)' -E '$(TSAN_EXCLUDED)'

fuzz-build: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) --target vexfx_fuzzers -j $(JOBS)

test-fuzz: fuzz-build
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS) -L fuzz

# Each fuzzer for FUZZ_SECONDS, one after another; what they find is kept in $(FUZZ_BUILD)/fuzz/work.
fuzz: fuzz-build
	@set -e; for fuzzer in $(FUZZ_BUILD)/bin/fuzz_*; do \
	  name=$${fuzzer##*/fuzz_}; echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  bash fuzz/run.sh $$fuzzer $$name $(FUZZ_BUILD)/fuzz/work $(FUZZ_SECONDS); \
	done

demo: build
	@bash tools/demo.sh $(BUILD)

# Then the host against ffmpeg on a 1080p render, and the input scaling filters' quality; every part runs,
# and the exit status is 1 when any missed its target.
# Repetitions of all the benchmarks run in a random order, so a spell of load on a shared machine falls on
# a benchmark and its baseline alike. The GL module frames run again with the rasteriser on one thread,
# unless LP_NUM_THREADS already chose.
BENCH_RUN = $(if $(BENCH_CPU),taskset -c $(BENCH_CPU)) $(BUILD)/bin/vexfx_bench \
  --benchmark_repetitions=$(BENCH_REPETITIONS) --benchmark_enable_random_interleaving=true \
  --benchmark_display_aggregates_only=true
GL_FRAME_BENCHMARKS = ^gl_(bare_egl|empty|tunnel|flat_wave|wire_circle|sphere_rotation)_frame$$

bench: build
	@status=0; \
	$(BENCH_RUN) $(BENCH_ARGS) || status=1; \
	if [ -z "$${LP_NUM_THREADS+set}" ] && [ -z "$(BENCH_ARGS)" ]; then \
	  LP_NUM_THREADS=1 $(BENCH_RUN) --benchmark_filter='$(GL_FRAME_BENCHMARKS)' || status=1; \
	fi; \
	bash bench/host_vs_ffmpeg.sh $(BUILD) || status=1; \
	bash bench/scale_quality.sh $(BUILD) || status=1; \
	exit $$status

# The frei0r plug-ins into ~/.frei0r-1/lib, where ffmpeg, MLT and GStreamer look, as installed copies with
# libvexfx and the modules beside them (tools/install-frei0r.sh says why not links); run it again after a
# rebuild.
install-user: build
	bash tools/install-frei0r.sh $(BUILD)

# The OBS plug-in into the current user's OBS plug-in folder.
install-obs: build
	bash tools/install-obs.sh $(BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
