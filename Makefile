# Murk: two entry points for a fresh Debian 12 machine.
#   make run   installs what is needed, builds, installs Murk.vst3 for hosts and starts the standalone
#   make test  installs what is needed, builds everything and runs every test
#   make sanitize  the runtime and plug-in tests and the editor under the sanitizers (slow; see
#                  scripts/sanitize.sh)

BUILD ?= build
JOBS  := $(shell nproc)

.PHONY: deps configure build test run bench sanitize

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

VST3_BUNDLE := $(BUILD)/plugin/Murk_artefacts/Release/VST3/Murk.vst3
STANDALONE  := $(BUILD)/plugin/Murk_artefacts/Release/Standalone/Murk

run: build
	mkdir -p $(HOME)/.vst3
	rm -rf $(HOME)/.vst3/Murk.vst3
	cp -R $(VST3_BUNDLE) $(HOME)/.vst3/
	$(STANDALONE)

# The plug-in benchmark loads Murk.vst3, whose message thread connects to an X display: it gets a
# virtual one of its own, so the idle measurement sees only the plug-in.
bench: build
	$(BUILD)/bench/murk_bench
	xvfb-run -a $(BUILD)/bench/murk_plugin_bench
	$(BUILD)/bench/murk_webview_bench

sanitize: deps
	./scripts/sanitize.sh
