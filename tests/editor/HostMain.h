#pragma once

namespace murk::test
{

/// True when the test host started GTK 2 before anything else (--gtk2).
extern bool isGtk2Host;

} // namespace murk::test
