# Writes a C++ header that compiles files in, byte for byte. Run as a script (cmake -P) with:
#   OUTPUT     the header to write
#   INCLUDE    the header that declares ROW_TYPE (optional)
#   NAMESPACE  the namespace that the definitions go into
#   SYMBOL     the name to define in it
#   ROW_TYPE   with it, SYMBOL is an array of ROW_TYPE { name, content } rows, one per file in the
#              given order; without it, SYMBOL is a std::string_view of the single file
#   FILES      the files as <name>=<path> entries, separated by "|"
# Every text is stored with a terminating zero byte, which its length leaves out. All definitions
# are inline, so every source that includes the header shares one copy of each file's bytes.

string(REPLACE "|" ";" entries "${FILES}")
list(LENGTH entries fileCount)

if(fileCount EQUAL 0)
    message(FATAL_ERROR "EmbedFiles: no files given")
endif()

if(NOT ROW_TYPE AND NOT fileCount EQUAL 1)
    message(FATAL_ERROR "EmbedFiles: a single text takes exactly one file")
endif()

set(definitions "")
set(rows "")
set(index 0)

foreach(entry IN LISTS entries)
    string(FIND "${entry}" "=" split)

    if(split LESS 1)
        message(FATAL_ERROR "EmbedFiles: '${entry}' is not <name>=<path>")
    endif()

    string(SUBSTRING "${entry}" 0 ${split} name)
    math(EXPR pathStart "${split} + 1")
    string(SUBSTRING "${entry}" ${pathStart} -1 path)

    if(name MATCHES "[\"\\\\]")
        message(FATAL_ERROR "EmbedFiles: the name '${name}' cannot be written as a plain C++ text")
    endif()

    file(READ "${path}" hex HEX)
    string(REGEX REPLACE "(................................)" "\\1\n    " hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1', " bytes "${hex}")
    string(REPLACE ", \n" ",\n" bytes "${bytes}")

    set(content "${SYMBOL}Content${index}")
    string(APPEND definitions "// ${name}\ninline constexpr char ${content}[] =\n{\n    ${bytes}'\\0'\n};\n\n")
    string(APPEND rows "    { std::string_view { \"${name}\" }, std::string_view { ${content}, sizeof (${content}) - 1 } },\n")
    math(EXPR index "${index} + 1")
endforeach()

if(ROW_TYPE)
    set(symbolDefinition "inline constexpr ${ROW_TYPE} ${SYMBOL}[] =\n{\n${rows}};\n")
else()
    set(symbolDefinition "inline constexpr std::string_view ${SYMBOL} { ${SYMBOL}Content0, sizeof (${SYMBOL}Content0) - 1 };\n")
endif()

set(includeLine "")

if(INCLUDE)
    set(includeLine "#include \"${INCLUDE}\"\n\n")
endif()

file(WRITE "${OUTPUT}" "// Written by the build from the files named below; edit those files instead.\n\n#pragma once\n\n${includeLine}#include <string_view>\n\nnamespace ${NAMESPACE}\n{\n\n${definitions}${symbolDefinition}\n} // namespace ${NAMESPACE}\n")
