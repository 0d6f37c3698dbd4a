#pragma once

// Every member definition of JUCEPluginBase. Include this only in the one source file that
// instantiates the processor explicitly (`template class JUCEPluginBase<...>;`); everything else
// includes plugin/JUCEPluginBase.h and links that instantiation.

#include "plugin/processor/ProcessorLifecycle.h"
#include "plugin/processor/Buses.h"
#include "plugin/processor/BlockProcessing.h"
#include "plugin/processor/PluginDescription.h"
#include "plugin/processor/PluginState.h"
#include "plugin/Parameter.h"
#include "plugin/processor/ParameterList.h"
#include "plugin/processor/PatchStatus.h"
#include "editor/EditorDefinitions.h"
