# Debian's JUCE 7.0.5 has a few faults that reach users. The build fixes them in a copy and leaves
# the system package untouched:
#
#   - every file in juce-patches/ is a unified diff against JUCE's modules folder, with paths that
#     start a/<module>/... and b/<module>/... (applied with patch -p1), in file-name order;
#   - each module that a patch touches is copied whole into the build tree (JUCE_PATCHED_MODULES_DIR)
#     and the patches are applied to the copy, once per change of the patches (a patch added,
#     removed or edited makes the next build configure again);
#   - JUCE's targets are pointed at the copy: the copied modules' sources, and the copy's folder ahead
#     of the system modules folder on every module's include path. Any target that links a JUCE
#     module, now or later, so compiles the patched files and nothing else changes.
#
# To add a patch: copy the file to change out of /usr/share/juce/modules, edit it, and write the diff
# with the next free number and a name that says what it fixes, for example
#     cd /usr/share/juce/modules
#     diff -u --label a/juce_events/native/juce_linux_Messaging.cpp \
#             --label b/juce_events/native/juce_linux_Messaging.cpp \
#             juce_events/native/juce_linux_Messaging.cpp /tmp/juce_linux_Messaging.cpp \
#          > <repo>/juce-patches/0005-what-it-fixes.patch
# and say at the top of the patch (text before the first "---" line is ignored) which fault it fixes.
# A patch that no longer applies (a newer JUCE) stops the configure step: drop it if that JUCE has
# the fix.

function(murk_patch_juce patchFolder)
    file(GLOB patches CONFIGURE_DEPENDS "${patchFolder}/*.patch")
    list(SORT patches)

    # The glob notices a patch added or removed; this notices one edited, so that the next build
    # configures again and re-applies the patches.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})

    set(copyFolder "${CMAKE_BINARY_DIR}/juce-patched")
    set(JUCE_PATCHED_MODULES_DIR "${copyFolder}" PARENT_SCOPE)

    # The modules to copy, and a fingerprint of what the copy must hold.
    set(modules)
    set(fingerprint "${JUCE_MODULES_DIR};${JUCE_VERSION}")

    foreach(patchFile IN LISTS patches)
        file(STRINGS "${patchFile}" targets REGEX "^\\+\\+\\+ b/[^/]+/")

        foreach(line IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^/]+)/.*" "\\1" module "${line}")
            list(APPEND modules "${module}")
        endforeach()

        file(SHA256 "${patchFile}" patchHash)
        string(APPEND fingerprint ";${patchFile};${patchHash}")
    endforeach()

    list(REMOVE_DUPLICATES modules)
    string(SHA256 fingerprint "${fingerprint}")

    set(stampFile "${copyFolder}/patches-applied")
    set(stamp "")

    if(EXISTS "${stampFile}")
        file(READ "${stampFile}" stamp)
    endif()

    if(NOT stamp STREQUAL fingerprint)
        file(REMOVE_RECURSE "${copyFolder}")

        foreach(module IN LISTS modules)
            file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${copyFolder}")
        endforeach()

        find_program(PATCH_PROGRAM patch REQUIRED)

        foreach(patchFile IN LISTS patches)
            execute_process(
                COMMAND "${PATCH_PROGRAM}" -p1 --batch --forward --silent -d "${copyFolder}" -i "${patchFile}"
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE output)

            if(NOT result EQUAL 0)
                message(FATAL_ERROR "${patchFile} does not apply to JUCE ${JUCE_VERSION} in ${JUCE_MODULES_DIR}:\n${output}")
            endif()
        endforeach()

        file(WRITE "${stampFile}" "${fingerprint}")
        message(STATUS "JUCE: applied ${patchFolder} to copies of: ${modules}")
    endif()

    if(NOT modules)
        return()
    endif()

    # Point JUCE's targets at the copies: every target that find_package(JUCE) made in this folder.
    get_property(moduleTargets GLOBAL PROPERTY _juce_module_names)
    get_property(juceTargets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    list(FILTER juceTargets INCLUDE REGEX "^juce_")

    foreach(target IN LISTS juceTargets)
        foreach(property IN ITEMS INTERFACE_SOURCES INTERFACE_INCLUDE_DIRECTORIES INTERFACE_JUCE_MODULE_SOURCES)
            get_target_property(values ${target} ${property})

            if(NOT values)
                continue()
            endif()

            foreach(module IN LISTS modules)
                string(REPLACE "${JUCE_MODULES_DIR}/${module}/" "${copyFolder}/${module}/" values "${values}")
            endforeach()

            set_target_properties(${target} PROPERTIES ${property} "${values}")
        endforeach()

        # Ahead of the system folder, so that <juce_module/...> finds a copied module's files first.
        if(target IN_LIST moduleTargets)
            get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
            set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${copyFolder};${includes}")
        endif()
    endforeach()
endfunction()
