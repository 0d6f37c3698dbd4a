#pragma once

// JSON text to and from choc values (over nlohmann-json).
// Reading: integers that fit become int64, other numbers float64, null becomes void, and objects
// keep the order of their members. Writing: floats (float32 widened to double) as the shortest text
// that reads back as the same double, with ".0" on integral values and null for NaN and infinities;
// vectors and arrays as JSON arrays; void as null; `{"a": 1, "b": [1, 2]}` spacing in the
// single-line form.

#include "choc/Value.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace choc::json
{

/// Parses a JSON text; throws std::runtime_error (with the parser's message) for bad text.
value::Value parse (std::string_view text);

/// Writes a value as JSON: on one line, or indented by two spaces per level with line breaks.
std::string toString (const value::ValueView&, bool useLineBreaks = false);

/// The text as a JSON string literal, quotes included.
std::string getEscapedQuotedString (std::string_view text);

} // namespace choc::json
