#pragma once

#include "choc/COM.h"
#include "cmaj/PerformerInterface.h"

namespace cmaj
{

/// Opaque objects that a compiling engine would be handed; a ready-made engine ignores them.
struct ProgramInterface;
struct CacheDatabaseInterface;

using HandleRequestExternalVariable = void (*) (void* context, const char* externalVariableInfoJSON);
using HandleRequestExternalFunction = void* (*) (void* context, const char* functionName, const char* parameterTypes);

/// An engine: takes build settings, loads and links a program and creates performers for it.
/// Text results are new `choc::com::String` objects with one reference for the caller, or null.
/// The slot order below is the interface.
struct EngineInterface : public choc::com::Object
{
    virtual choc::com::String* getBuildSettings() = 0;
    virtual void setBuildSettings (const char* settingsJSON) = 0;
    virtual choc::com::String* load (ProgramInterface*, void* callbackContext,
                                     HandleRequestExternalVariable, HandleRequestExternalFunction) = 0;
    virtual bool setExternalVariable (const char* name, const void* serialisedValueData, size_t serialisedValueDataSize) = 0;
    virtual void unload() = 0;
    virtual choc::com::String* getProgramDetails() = 0;
    virtual EndpointHandle getEndpointHandle (const char* endpointID) = 0;
    virtual choc::com::String* link (CacheDatabaseInterface*) = 0;
    virtual PerformerInterface* createPerformer() = 0;
    virtual choc::com::String* getLastBuildLog() = 0;
    virtual bool isLoaded() = 0;
    virtual bool isLinked() = 0;
    /// Reserved slots: never called by this runtime.
    virtual void reservedSlot() = 0;
    virtual const char* reservedText() = 0;
    virtual ~EngineInterface() = default;
};

} // namespace cmaj
