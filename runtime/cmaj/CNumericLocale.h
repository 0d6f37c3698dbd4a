#pragma once

// Number texts that never depend on the process's locale. Hosts may call setlocale (GTK hosts do):
// with a comma-decimal LC_NUMERIC, the C library would write 2.5 as "2,5" and stop reading "2.5"
// at the point.

namespace cmaj
{

/// While it lives, the C library's number conversions on this thread (the printf and strtod
/// families) follow the C locale; the thread's own locale comes back when it ends.
class ScopedCNumericLocale
{
public:
    ScopedCNumericLocale() noexcept;
    ~ScopedCNumericLocale() noexcept;

    ScopedCNumericLocale (const ScopedCNumericLocale&) = delete;
    ScopedCNumericLocale& operator= (const ScopedCNumericLocale&) = delete;

private:
    void* previous;
};

} // namespace cmaj
