# MURK_SANITIZE builds everything (the project's code and JUCE's, which its targets compile) with
# run-time checks, for `make sanitize`:
#   address   AddressSanitizer (with LeakSanitizer), and UndefinedBehaviorSanitizer for our own code
#   thread    ThreadSanitizer
# The browser helper runs as shipped: it is GTK and WebKit, which are not built for the checks, and
# a process of its own that the checks of the plug-in's process don't reach.
set(MURK_SANITIZE "" CACHE STRING "Build with run-time checks: address, thread or nothing")
set_property(CACHE MURK_SANITIZE PROPERTY STRINGS "" address thread)

if(MURK_SANITIZE STREQUAL "address")
    set(murkSanitizerFlags -fsanitize=address -fno-omit-frame-pointer)
    # The undefined-behaviour checks go to the project's own code (the targets that take its
    # warnings), not to JUCE's modules: GCC takes half an hour over one of those with them.
    target_compile_options(murk_warnings INTERFACE
        $<$<NOT:$<BOOL:$<TARGET_PROPERTY:MURK_WITHOUT_SANITIZERS>>>:-fsanitize=undefined>)
    add_link_options(-fsanitize=undefined)
elseif(MURK_SANITIZE STREQUAL "thread")
    set(murkSanitizerFlags -fsanitize=thread)
elseif(NOT MURK_SANITIZE STREQUAL "")
    message(FATAL_ERROR "MURK_SANITIZE must be address, thread or empty, not ${MURK_SANITIZE}")
endif()

if(murkSanitizerFlags)
    add_compile_options(${murkSanitizerFlags})
    add_link_options(${murkSanitizerFlags})
endif()

# murk_without_sanitizers(<target>...): builds and links the targets without the checks.
function(murk_without_sanitizers)
    if(MURK_SANITIZE)
        foreach(target IN LISTS ARGN)
            set_target_properties(${target} PROPERTIES MURK_WITHOUT_SANITIZERS ON)
            target_compile_options(${target} PRIVATE -fno-sanitize=all)
            target_link_options(${target} PRIVATE -fno-sanitize=all)
        endforeach()
    endif()
endfunction()
