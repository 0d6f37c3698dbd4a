# Murk: two entry points for a fresh Debian 12 machine.
#   make run   installs what building and running need, builds Murk.vst3 and the standalone,
#              installs Murk.vst3 for hosts and starts the standalone
#   make test  installs that and the test tools, builds everything and runs every test
#   make sanitize  the runtime and plug-in tests and the editor under the sanitizers (slow; see
#                  scripts/sanitize.sh)

BUILD ?= build
JOBS  := $(shell nproc)

.PHONY: deps deps-test configure configure-test build build-test test run bench sanitize

deps:
	./scripts/install-deps.sh run

deps-test:
	./scripts/install-deps.sh test

# One build folder for both: the product's targets are the same with the tests on or off.
configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURK_BUILD_TESTS=OFF

configure-test: deps-test
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURK_BUILD_TESTS=ON

build: configure
	cmake --build $(BUILD) -j$(JOBS)

build-test: configure-test
	cmake --build $(BUILD) -j$(JOBS)

test: build-test
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

VST3_BUNDLE := $(BUILD)/plugin/Murk_artefacts/Release/VST3/Murk.vst3
STANDALONE  := $(BUILD)/plugin/Murk_artefacts/Release/Standalone/Murk

run: build
	mkdir -p $(HOME)/.vst3
	rm -rf $(HOME)/.vst3/Murk.vst3
	cp -R $(VST3_BUNDLE) $(HOME)/.vst3/
	$(STANDALONE)

# The plug-in benchmark loads Murk.vst3, whose message thread connects to an X display: it gets a
# virtual one of its own, so the idle measurement sees only the plug-in. The editor's CPU benchmark
# shows the editor in a window, on a virtual display with a window manager as a desktop has.
bench: build-test
	$(BUILD)/bench/murk_bench
	xvfb-run -a $(BUILD)/bench/murk_plugin_bench
	$(BUILD)/bench/murk_webview_bench
	tests/editor/run-on-display.sh xvfb-run $(BUILD)/bench/murk_editor_cost_bench

sanitize: deps-test
	./scripts/sanitize.sh
