# Writes a C++ source that compiles files in, byte for byte. Run as a script (cmake -P) with:
#   OUTPUT    the source file to write
#   INCLUDE   the header that declares SYMBOL (and ROW_TYPE)
#   SYMBOL    the qualified name to define
#   ROW_TYPE  with it, SYMBOL is a std::span<const ROW_TYPE> of { name, content } rows, one per file
#             in the given order; without it, SYMBOL is a std::string_view of the single file
#   FILES     the files as <name>=<path> entries, separated by "|"
# Every text is stored with a terminating zero byte, which its length leaves out.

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

    string(APPEND definitions "// ${name}\nconstexpr char content${index}[] =\n{\n    ${bytes}'\\0'\n};\n\n")
    string(APPEND rows "    { std::string_view { \"${name}\" }, std::string_view { content${index}, sizeof (content${index}) - 1 } },\n")
    math(EXPR index "${index} + 1")
endforeach()

if(ROW_TYPE)
    set(symbolDefinition "constexpr ${ROW_TYPE} rows[] =\n{\n${rows}};\n\n} // namespace\n\nconst std::span<const ${ROW_TYPE}> ${SYMBOL} { rows };\n")
else()
    set(symbolDefinition "} // namespace\n\nconst std::string_view ${SYMBOL} { content0, sizeof (content0) - 1 };\n")
endif()

file(WRITE "${OUTPUT}" "// Written by the build from the files named below; edit those files instead.\n\n#include \"${INCLUDE}\"\n\n#include <span>\n#include <string_view>\n\nnamespace\n{\n\n${definitions}${symbolDefinition}")
