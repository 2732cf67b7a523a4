# Front door of the build. Every target installs what is missing first.
# The processors this run may keep busy: what taskset and a container's
# cpuset allow (nproc), no more than a container's processor quota (--cpus)
# grants; what nproc says where that count cannot be made.
USABLE_CORES := $(or $(shell bash scripts/usable-cores 2>/dev/null),$(shell nproc))
JOBS ?= $(USABLE_CORES)
# Test entries at once, as many as those processors. An entry that keeps more
# than one busy (the suites that start displays, compositors, window managers
# or real-time sessions: PROCESSORS in cmake/zov.cmake) takes that many of
# them, so that on two cores it runs alone rather than beside others that
# would starve it.
TEST_JOBS ?= $(USABLE_CORES)

# A compiler named in CXX (CC=clang CXX=clang++ make test) builds into
# folders of its own, build/<preset>-clang++, beside the default compiler's
# build/<preset>: a build folder keeps the compiler it was first configured
# with, and would go on with it unsaid. The presets take the suffix from the
# environment, so their build and test steps find the same folder. An empty
# CXX names none (CMake then takes its default, as without it).
ifneq ($(and $(filter environment command line,$(origin CXX)),$(strip $(CXX))),)
export ZOV_BUILD_SUFFIX := -$(subst $(eval) ,-,$(notdir $(CXX)))
endif
BUILD = build/$(1)$(ZOV_BUILD_SUFFIX)

.PHONY: deps test bench release-build release-test tsan fuzz fuzz-build run clean

deps:
	@bash scripts/install-deps

# The one test command, as CI runs it: the dev preset's suites (ASan and
# UBSan), the thread suites under ThreadSanitizer, the release preset's
# suites under the distributions' hardening flags (fortify and the standard
# library's assertions abort on what they catch; the application's shards,
# which the dev preset runs, are left out), and a build of the fuzz programs
# so that they do not rot.
test: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(TEST_JOBS)
	@$(MAKE) --no-print-directory tsan
	@$(MAKE) --no-print-directory release-test
	@$(MAKE) --no-print-directory fuzz-build

# The whole release preset: the product, its tests and its benchmarks, built
# as distributions build their packages (-O2 with their hardening flags).
release-build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# The release preset's build and its suites alone, as make test runs them.
release-test: release-build
	ctest --preset release -j $(TEST_JOBS)

bench: release-build
	@set -e; for b in $(call BUILD,release)/bench/bench_*; do if [ -x "$$b" ]; then "$$b"; fi; done

# The suites that run threads against each other, under ThreadSanitizer; any
# report fails its suite.
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(TEST_JOBS)

fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target zov_fuzz_targets

# Runs every fuzz target for FUZZ_SECONDS from its seed corpus; what it finds
# goes to build/fuzz/found/<name> (the fuzz build's folder), the seeds stay
# as they are.
FUZZ_SECONDS ?= 60
fuzz: fuzz-build
	@set -e; for t in $(call BUILD,fuzz)/fuzz/*/fuzz_*; do \
	  name=$$(basename $$t); name=$${name#fuzz_}; mkdir -p $(call BUILD,fuzz)/found/$$name; \
	  "$$t" -max_total_time=$(FUZZ_SECONDS) $(call BUILD,fuzz)/found/$$name fuzz/$$name/corpus; \
	done

# Builds the application (the run preset: release's flags, with warnings
# left as warnings, so that a newer compiler's new warning does not stop it)
# and starts it: in a window with sound where the machine has a display and
# a sound card; otherwise headless for RUN_SECONDS, leaving out/session.wav
# and out/screen.png.
RUN_SECONDS ?= 10
run: deps
	cmake --preset run
	cmake --build --preset run -j $(JOBS)
	@mkdir -p out
	$(call BUILD,run)/Zov_Chorus.app/Zov_Chorus --out out/session.wav --screen out/screen.png --seconds $(RUN_SECONDS)

clean:
	rm -rf build out
