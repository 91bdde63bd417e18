#pragma once

// The plug-in's VST3 audio component, created in-process from the VST3
// wrapper compiled into the program (link juce::juce_audio_plugin_client_VST3,
// as the bundle does), and its state set and taken through the VST3
// interfaces the way a host does. For programs that drive the wrapper's own
// code without loading the bundle: the chunk fuzzer and benchmark.
#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace WrapperComponent
{
// A new, initialised component; the caller owns one reference.
inline Steinberg::Vst::IComponent* create()
{
    // Declared by the SDK's ipluginbase.h; defined by the wrapper.
    auto* factory = GetPluginFactory();

    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info;

        if (factory->getClassInfo (i, &info) == Steinberg::kResultOk
            && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            void* component = nullptr;

            if (factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, &component) == Steinberg::kResultOk)
            {
                auto* result = static_cast<Steinberg::Vst::IComponent*> (component);
                result->initialize (nullptr);
                return result;
            }
        }
    }

    std::fprintf (stderr, "the factory creates no audio component\n");
    std::abort();
}

// A host's memory stream, as JUCE's own hosting hands it over.
inline void setState (Steinberg::Vst::IComponent& component, const void* data, size_t size)
{
    Steinberg::MemoryStream in (const_cast<void*> (data), (Steinberg::TSize) size);
    component.setState (&in);
}

inline juce::MemoryBlock getState (Steinberg::Vst::IComponent& component)
{
    Steinberg::MemoryStream out;
    component.getState (&out);
    return { out.getData(), (size_t) out.getSize() };
}
} // namespace WrapperComponent
