#!/bin/bash
# The runtime's and the plug-in's tests, and the processor's own editor opened and closed while a
# host thread rebuilds the patch (with the real browser helper and with none), built and run with
# AddressSanitizer and UndefinedBehaviorSanitizer, then with ThreadSanitizer, each kind in a build
# folder of its own: build-asan and build-tsan (or $SANITIZE_BUILD_PREFIX-asan, -tsan).
#   scripts/sanitize.sh [address|thread]...     (both when none is given)
# Any report fails the run. It takes a while (two more builds of JUCE), so it is not part of
# `make test`; it prints how long each step took.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
jobs=${SANITIZE_JOBS:-4}
prefix=${SANITIZE_BUILD_PREFIX:-build}
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(address thread)

targets=(murk_runtime_tests murk_plugin_tests murk_editor_host murk_editor_host_webview_helper murk_editor_host_without_browser)

export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

step()
{
    local name=$1
    shift
    local start=$SECONDS
    echo "== $name"
    "$@"
    echo "== $name: $((SECONDS - start)) s"
}

for kind in "${kinds[@]}"; do
    case $kind in
        address) dir=$prefix-asan ;;
        thread)  dir=$prefix-tsan ;;
        *) echo "unknown kind: $kind (address or thread)" >&2; exit 2 ;;
    esac

    step "$kind: configure" cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURK_SANITIZE="$kind" >/dev/null
    step "$kind: build" cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
    step "$kind: runtime tests" "$dir/tests/runtime/murk_runtime_tests" --gtest_brief=1
    step "$kind: plug-in tests" "$dir/tests/plugin/murk_plugin_tests" --gtest_brief=1

    for host in murk_editor_host without-browser/murk_editor_host_without_browser; do
        step "$kind: editors while rebuilding ($host)" \
            tests/editor/run-on-display.sh "$(command -v xvfb-run)" "$dir/tests/editor/$host" \
                --gtest_filter='EditorWhileRebuilding.*' --gtest_brief=1
    done
done
