#include "choc/JUCEXErrors.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <X11/Xproto.h>

#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace choc::ui
{

namespace
{
    std::atomic<uint64_t> numDropped { 0 };

    // A connection converts each error from its wire format with a function that it holds per
    // error code, and the error reaches the program's handler only when that function says so.
    // This one never does. Being the connection's own, it stays in place whatever handler the
    // program installs, and it goes when the connection closes.
    Bool dropError (::Display*, XErrorEvent*, xError*)
    {
        ++numDropped;
        return False;
    }

    using WireToError = Bool (*) (::Display*, XErrorEvent*, xError*);
    using SetWireToError = WireToError (*) (::Display*, int, WireToError);

    /// Xlib's XESetWireToError, from the library that JUCE has loaded.
    SetWireToError findSetWireToError()
    {
        auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);

        if (library == nullptr)
            return nullptr;

        auto function = reinterpret_cast<SetWireToError> (dlsym (library, "XESetWireToError"));
        dlclose (library);
        return function;
    }

    /// A connection that holds dropError may outlive the host's use of this module: the module
    /// must stay in memory even when the host unloads it.
    void stayLoaded()
    {
        Dl_info info {};

        if (dladdr (reinterpret_cast<void*> (&dropError), &info) != 0 && info.dli_fname != nullptr)
            if (auto* self = dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
                dlclose (self);
    }
}

void keepJUCEXErrorsFromTheProgram()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    static const auto setWireToError = findSetWireToError();

    if (display == nullptr || setWireToError == nullptr)
        return;

    static std::once_flag loadedForGood;
    std::call_once (loadedForGood, stayLoaded);

    if (setWireToError (display, 1, dropError) == dropError)
        return; // this connection drops its errors already

    for (int errorCode = 2; errorCode < 256; ++errorCode)
        setWireToError (display, errorCode, dropError);
}

uint64_t getNumDroppedJUCEXErrors()
{
    return numDropped.load();
}

} // namespace choc::ui
