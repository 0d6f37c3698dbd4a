#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace murk::test
{

/// The bytes of a file of the source tree, by its path relative to the tree's root.
inline std::string readSourceFile (const std::string& relativePath)
{
    auto path = std::filesystem::path (MURK_SOURCE_DIR) / relativePath;
    std::ifstream stream (path, std::ios::binary);

    if (! stream)
        throw std::runtime_error ("cannot open " + path.string());

    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

} // namespace murk::test
