# The two entry points of a fresh machine: `make run` and `make test`.
JOBS ?= $(shell nproc)
CCACHE := $(shell command -v ccache 2>/dev/null)
CMAKE_COMMON = -G Ninja $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# With paths relative to the checkout (and the prefix maps of CMakeLists.txt) the compiler cache
# serves every checkout on the machine, a fresh clone in another folder included.
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps release-configure release testbuild run test tsan fuzz fuzzbuild loadbench clean

all: release

deps:
	./scripts/install-deps

release-configure: deps
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo

release: release-configure
	cmake --build build/release -j $(JOBS)

testbuild: deps
	cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DQVX_SANITIZE=ON
	cmake --build build/test -j $(JOBS)

# The main job: a headless debugging session on the built-in Nios II simulator, which the
# configuration scripts/demo.qvx selects, run by the start-up script scripts/demo.kph.
# Only the program and its screen drivers: the tests and benchmarks are not needed to run it.
run: release-configure
	cmake --build build/release -j $(JOBS) --target qvx qvxscreencon qvxscreenterm
	QVXSCREENOFF=1 ./build/release/host/main/qvx -c scripts/demo.qvx -s scripts/demo.kph < /dev/null

test: testbuild
	cd build/test && ctest --output-on-failure -j $(JOBS)
	$(MAKE) tsan

# The memory cache's Refresh thread and the symbol tables' generation threads under the thread
# sanitizer: a small tree of its own each.
tsan: deps
	cmake -S emu/target/tsan -B build/tsan $(CMAKE_COMMON)
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest --output-on-failure
	cmake -S sym/db/tsan -B build/tsan-sym $(CMAKE_COMMON)
	cmake --build build/tsan-sym -j $(JOBS)
	cd build/tsan-sym && ctest --output-on-failure

# The libFuzzer program of the fuzz targets (clang, its own tree), then each target for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzzbuild:
	./scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target qvx_fuzz

fuzz: fuzzbuild
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/fuzz

# The load benchmark: qvx loading a large generated C++ program (built once into build/loadbench)
# against gdb's and readelf's full read of it. By hand only: the first build of the program takes minutes.
LOADBENCH_UNITS ?= 1000
loadbench: release-configure
	./scripts/install-deps loadbench
	cmake --build build/release -j $(JOBS) --target qvx
	python3 tools/loadbench/loadbench.py --units $(LOADBENCH_UNITS) --jobs $(JOBS)

clean:
	rm -rf build
