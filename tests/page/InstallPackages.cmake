# Installs the page tests' npm packages from the lock file into DIR, unless the packages installed
# there last came from the same lock file. Run as a script: cmake -DNPM=... -DSOURCE=... -DDIR=... -P
file(MAKE_DIRECTORY "${DIR}")
set(stamp "${DIR}/installed-from-package-lock.json")

if(EXISTS "${stamp}" AND EXISTS "${DIR}/node_modules")
    file(READ "${SOURCE}/package-lock.json" wanted)
    file(READ "${stamp}" installed)
    if(wanted STREQUAL installed)
        message(STATUS "npm packages are up to date in ${DIR}")
        return()
    endif()
endif()

file(COPY "${SOURCE}/package.json" "${SOURCE}/package-lock.json" DESTINATION "${DIR}")
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --prefer-offline
                WORKING_DIRECTORY "${DIR}"
                RESULT_VARIABLE result)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${result})")
endif()

file(COPY_FILE "${SOURCE}/package-lock.json" "${stamp}")
