# Thin wrapper: set-up, configure, build, run. Each target first installs (as root) or names
# (as any other user) the Debian packages it needs: scripts/setup.sh PROFILE.
BUILD ?= build
BUILD_SAN ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# The library alone; the demo adds the modules of dsp/; the tests and benchmarks need all.
LIBRARY := -DBUILD_TESTING=OFF -DVEXMOR_BENCHMARKS=OFF -DVEXMOR_TEST_MODULES=OFF
DEMO := -DBUILD_TESTING=OFF -DVEXMOR_BENCHMARKS=OFF -DVEXMOR_TEST_MODULES=ON
TESTS := -DBUILD_TESTING=ON -DVEXMOR_BENCHMARKS=ON

# $(call configure,DIR,OPTIONS): configure and build DIR.
define configure
cmake -S . -B $(1) $(2) $(CMAKE_FLAGS)
cmake --build $(1) -j $(JOBS)
endef

.PHONY: setup build check check-sanitize demo bench install clean

setup:
	bash scripts/setup.sh all

build:
	bash scripts/setup.sh library
	$(call configure,$(BUILD),$(LIBRARY))

check:
	bash scripts/setup.sh tests
	$(call configure,$(BUILD),$(TESTS))
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check-sanitize:
	bash scripts/setup.sh tests
	$(call configure,$(BUILD_SAN),$(TESTS) -DVEXMOR_SANITIZE=ON)
	ctest --test-dir $(BUILD_SAN) --output-on-failure -j $(JOBS)

demo:
	bash scripts/setup.sh demo
	$(call configure,$(BUILD),$(DEMO))
	bash scripts/demo_main.sh $(BUILD)

bench:
	bash scripts/setup.sh bench
	$(call configure,$(BUILD),$(TESTS))
	python3 scripts/bench.py $(BUILD)

# The library only, stripped; PREFIX=$$HOME/.local puts it where Pd looks by itself.
install: build
	cmake --install $(BUILD) --strip $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(BUILD_SAN)
