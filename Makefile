# The two entry points of a fresh machine: `make run` and `make test`.
JOBS ?= $(shell nproc)
CCACHE := $(shell command -v ccache 2>/dev/null)
CMAKE_COMMON = -G Ninja $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

.PHONY: all deps release testbuild run test fuzz fuzzbuild clean

all: release

deps:
	./scripts/install-deps

release: deps
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/release -j $(JOBS)

testbuild: deps
	cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DQVX_SANITIZE=ON
	cmake --build build/test -j $(JOBS)

# The main job for now: a headless start that runs the demo start-up script and exits.
run: release
	QVXSCREENOFF=1 ./build/release/host/main/qvx -s scripts/demo.kph < /dev/null

test: testbuild
	cd build/test && ctest --output-on-failure -j $(JOBS)

# The libFuzzer program of the fuzz targets (clang, its own tree), then each target for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzzbuild:
	./scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target qvx_fuzz

fuzz: fuzzbuild
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/fuzz

clean:
	rm -rf build
