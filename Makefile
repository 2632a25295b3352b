# Thin wrapper over CMake: `make run` and `make test` do all set-up.
# build/ is the optimised tree: `make build` and `make run` build the program
# and the simulator in it, `make test` its tests as well, so nothing is
# compiled twice. build/asan is the sanitized tree of `make test`.
BUILD_DIR := build
TEST_DIR := build/asan
JOBS ?= 2
# The tests mostly wait out the device's bounded windows (under a tenth of
# both cores busy at four at once), so they run more at once than a build.
TEST_JOBS ?= 4

.PHONY: all deps test-deps fuzz-deps windows-deps test-windows-deps package-deps devices-deps \
	build run test test-build test-release test-asan test-link-faults bench bench-site fuzz fuzz-smoke arm64 armhf test-arm64 \
	test-armhf cross-deps package-cross windows test-windows test-devices install package \
	package-deb package-zip clean pi-deps package-arm64 package-armhf test-pi

all: build

deps:
	@scripts/install-deps.sh build
test-deps:
	@scripts/install-deps.sh test
fuzz-deps:
	@scripts/install-deps.sh fuzz
windows-deps:
	@scripts/install-deps.sh windows
test-windows-deps:
	@scripts/install-deps.sh test-windows
package-deps:
	@scripts/install-deps.sh package
cross-deps:
	@scripts/install-deps.sh cross
devices-deps:
	@scripts/install-deps.sh devices
pi-deps:
	@scripts/install-deps.sh pi

# No tests here, so no GoogleTest needed; switching build/ between this and
# `make test` regenerates its build files but recompiles nothing.
build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTRO_TESTS=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The utility with COM1 mapped to a simulated device, stopped when it exits.
run: build
	@scripts/run-with-sim.sh $(BUILD_DIR)

# Every test in both trees: with AddressSanitizer and UBSan, then optimised
# (-O2, as packagers build). One run at a time: several tests hold the device
# to its reply windows, which a second run beside them would crowd.
test: test-build
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-release

# Both test trees treat warnings as errors, one with each compiler; the
# sanitized one is clang's and also builds the fuzz targets (fuzz-smoke).
TEST_DIR_FLAGS := -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DZENTRO_SANITIZE=ON \
  -DZENTRO_FUZZ=ON -DZENTRO_WERROR=ON
test-build: test-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTRO_TESTS=ON -DZENTRO_WERROR=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cmake -S . -B $(TEST_DIR) $(TEST_DIR_FLAGS)
	cmake --build $(TEST_DIR) -j $(JOBS)

test-release:
	ctest --test-dir $(BUILD_DIR) --output-on-failure --timeout 300 -j $(TEST_JOBS)

test-asan:
	ctest --test-dir $(TEST_DIR) --output-on-failure --timeout 300 -j $(TEST_JOBS)

# Benchmarks run on the optimised tree; figures go to stdout.
bench: test-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTRO_TESTS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target firmware_bench link_bench download_bench \
	  network_bench site_bench
	$(BUILD_DIR)/firmware_bench
	$(BUILD_DIR)/link_bench
	$(BUILD_DIR)/download_bench
	$(BUILD_DIR)/network_bench
	$(BUILD_DIR)/site_bench

# The example firmware over site links (delay, jitter, a stall, cuts) only:
# some 20 minutes.
bench-site: test-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTRO_TESTS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target site_bench
	$(BUILD_DIR)/site_bench

# The link-fault campaign: COUNT updates over links drawn from SEED (faults
# that close, that go silent, that lose answers; slow flashes), each judged
# by what the simulated device kept. A failure without guidance, a run past
# its bound or a crash fails it.
SEED ?= 1
COUNT ?= 20
test-link-faults: test-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTRO_TESTS=ON -DZENTRO_WERROR=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target link_campaign
	$(BUILD_DIR)/link_campaign $(SEED) $(COUNT)

# libFuzzer targets on a clang build of their own: FUZZ_SECONDS per target.
# Not part of `make test`; crash inputs found here become regression tests.
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
fuzz: fuzz-deps
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DZENTRO_TESTS=OFF -DZENTRO_FUZZ=ON -DZENTRO_WERROR=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_all
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# Every fuzz target of the sanitized test tree run briefly, so none can rot
# unnoticed: CI runs this after `make test`.
FUZZ_SMOKE_SECONDS ?= 5
fuzz-smoke: test-deps
	cmake -S . -B $(TEST_DIR) $(TEST_DIR_FLAGS)
	cmake --build $(TEST_DIR) -j $(JOBS) --target fuzz_all
	fuzz/run.sh $(TEST_DIR) $(FUZZ_SMOKE_SECONDS)

# Raspberry Pi: the programs and the tests cross-compiled for 64-bit (arm64)
# and 32-bit (armhf) ARM at -O2, as build/ is; their tests run under
# qemu-user, which the kernel starts through binfmt_misc. The packages of
# `make package` are made from these same trees: tests are built there but
# never installed. No debug information: the packages strip it anyway, and
# leaving it out takes about a third off these builds' time.
QEMU_arm64 := qemu-aarch64
QEMU_armhf := qemu-arm
arm64 armhf: cross-deps
	cmake -S . -B build/$@ -DCMAKE_TOOLCHAIN_FILE=cmake/$@.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DZENTRO_TESTS=ON -DZENTRO_WERROR=ON
	cmake --build build/$@ -j $(JOBS)

# Under the emulator a test that holds the device to its reply windows can
# miss one by the emulator's own pace: a failed test runs once more there.
# The native trees of `make test` give no second chance.
test-arm64 test-armhf: test-%: %
	scripts/binfmt.sh $(QEMU_$*)
	ctest --test-dir build/$* --output-on-failure --timeout 300 -j $(TEST_JOBS) --repeat until-pass:2

# The Windows program, cross-compiled with mingw-w64 and linked statically.
# Only the program is built: no tests, no simulator.
WIN_DIR := build-win
windows: windows-deps
	cmake -S . -B $(WIN_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DZENTRO_TESTS=OFF
	cmake --build $(WIN_DIR) -j $(JOBS) --target zentrohost

# The end-to-end tests of the Windows program under Wine, driven by a Linux
# test program of the sanitized build against the simulated device.
test-windows: test-windows-deps windows
	cmake -S . -B $(TEST_DIR) $(TEST_DIR_FLAGS)
	cmake --build $(TEST_DIR) -j $(JOBS) --target wine_e2e
	scripts/test-windows.sh $(TEST_DIR)/wine_e2e $(WIN_DIR)/zentrohost.exe

# The utility in a QEMU guest on Debian's own kernel, against the kernel's
# USB serial (ftdi_sio) and UART (8250) drivers with simulated devices on
# this host: whole sessions, the adapter pulled and plugged back, ports, a
# held port. The kernel is downloaded once into ~/.cache/zentrohost.
test-devices: devices-deps build
	scripts/test-devices.sh $(BUILD_DIR)

# The Raspberry Pi packages as a Pi takes them, each in a QEMU guest of its
# ARM machine on Debian's kernel for it (arm64, then armhf's armmp): at the
# desk over its USB serial driver, the adapter pulled and plugged back, and
# ser2net in the guest serving this host's utility over RFC 2217. Debian's
# packages the guests need are downloaded once into ~/.cache/zentrohost.
test-pi: pi-deps build package-arm64 package-armhf
	for arch in arm64 armhf; do \
	  scripts/test-pi.sh $(BUILD_DIR) build/$$arch/packages/zentrohost_*_$$arch.deb || exit 1; \
	done

# The programs, manual pages, examples and README under PREFIX, staged
# under DESTDIR when it is set (make install PREFIX=/usr DESTDIR=/tmp/stage).
# Installs from build/, which `make build` leaves without tests; test
# programs are never installed.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The Debian package (build/packages/zentrohost_<version>_<arch>.deb),
# checked by lintian, and the Windows zip (build-win/packages/*.zip). The
# manual pages are checked by both of Debian's man page checkers first.
PACKAGE_DIR := $(BUILD_DIR)/packages
WIN_PACKAGE_DIR := $(WIN_DIR)/packages
package: package-deps
	@$(MAKE) --no-print-directory package-deb
	@$(MAKE) --no-print-directory package-cross
	@$(MAKE) --no-print-directory package-zip

package-deb: build
	scripts/check-man.sh man/*.1 man/*.5
	rm -rf $(PACKAGE_DIR)
	cpack --config $(BUILD_DIR)/CPackConfig.cmake -B $(PACKAGE_DIR)
	lintian --fail-on error --display-info $(PACKAGE_DIR)/*.deb

# The arm64 and armhf packages (build/<arch>/packages), their dependencies
# found by dpkg-shlibdeps in the target architecture's multiarch libraries.
package-cross: package-arm64 package-armhf
package-arm64 package-armhf: package-%: package-deps %
	rm -rf build/$*/packages
	cpack --config build/$*/CPackConfig.cmake -B build/$*/packages
	lintian --fail-on error --display-info build/$*/packages/*.deb

# The zip carries the example firmware file the native build made.
package-zip: build
	cmake -S . -B $(WIN_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DZENTRO_TESTS=OFF \
	  -DZENTRO_EXAMPLE_FIRMWARE=$(abspath $(BUILD_DIR))/examples/zentrovane-fw.hex
	cmake --build $(WIN_DIR) -j $(JOBS)
	rm -rf $(WIN_PACKAGE_DIR)
	cpack --config $(WIN_DIR)/CPackConfig.cmake -B $(WIN_PACKAGE_DIR)

clean:
	rm -rf $(BUILD_DIR) $(WIN_DIR)
