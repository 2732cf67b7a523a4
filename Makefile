# Front door of the build. Every target installs what is missing first.
JOBS ?= $(shell nproc)

.PHONY: deps test bench tsan fuzz run clean

deps:
	@bash scripts/install-deps

test: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@set -e; for b in build/release/bench/bench_*; do if [ -x "$$b" ]; then "$$b"; fi; done

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

run: deps
	@echo "make run: the container application is not built yet."

clean:
	rm -rf build out
