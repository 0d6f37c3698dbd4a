#include "cmaj/CNumericLocale.h"

#include <locale.h>

namespace cmaj
{

namespace
{
    locale_t getCNumericLocale() noexcept
    {
        // Made once and kept for the life of the process; if it cannot be made, nothing changes.
        static const locale_t locale = newlocale (LC_NUMERIC_MASK, "C", static_cast<locale_t> (nullptr));
        return locale;
    }
}

ScopedCNumericLocale::ScopedCNumericLocale() noexcept
    : previous (getCNumericLocale() != nullptr ? uselocale (getCNumericLocale()) : nullptr)
{
}

ScopedCNumericLocale::~ScopedCNumericLocale() noexcept
{
    if (previous != nullptr)
        uselocale (static_cast<locale_t> (previous));
}

} // namespace cmaj
