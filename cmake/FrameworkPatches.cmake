# Mends to the framework's plug-in wrappers, kept as patch files in
# cmake/patches and applied to build-tree copies of the wrapper sources; the
# wrapper targets then compile the copies in place of the installed files.
# Everything else of the framework is used as installed.
#
# The mends concern stored state that the wrappers read before our processor
# sees it (the VST3 chunk's trailer, the standalone's "filterState"): both
# trusted counts taken from the data. The checks they call live in our own
# code (source/wrapper), where they are tested on their own.
#
# Configuring fails, naming the patch, when one no longer applies to the
# installed JUCE: the mend must then be looked at again, not dropped.

find_program(OMBREL_PATCH_PROGRAM patch REQUIRED)

get_target_property(ombrel_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(ombrel_wrapper_source "${ombrel_juce_modules}/juce_audio_plugin_client")
set(ombrel_wrapper_copy "${CMAKE_BINARY_DIR}/juce-patched/juce_audio_plugin_client")
set(ombrel_wrapper_staging "${CMAKE_BINARY_DIR}/juce-patched-staging")

# patch file : the module file it changes
set(ombrel_framework_patches
    "juce-vst3-wrapper-state.patch:VST3/juce_VST3_Wrapper.cpp"
    "juce-standalone-filter-state.patch:Standalone/juce_StandaloneFilterWindow.h")

# The copies: the two entry files and the two wrapper folders. Files that are
# patched are left out here and written below only when their patched text
# changes, so configuring again rebuilds nothing. The shared utility headers
# stay the installed ones, reached through a link: the module's own header
# includes them by their installed path, and a second copy of a header would
# be a second definition of what is in it.
set(ombrel_patched_files)
foreach(entry IN LISTS ombrel_framework_patches)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 1 patched_file)
    list(APPEND ombrel_patched_files "${patched_file}")
endforeach()

foreach(item juce_audio_plugin_client_VST3.cpp juce_audio_plugin_client_Standalone.cpp VST3 Standalone)
    set(excludes)
    foreach(patched_file IN LISTS ombrel_patched_files)
        get_filename_component(patched_name "${patched_file}" NAME)
        list(APPEND excludes PATTERN "${patched_name}" EXCLUDE)
    endforeach()
    file(COPY "${ombrel_wrapper_source}/${item}" DESTINATION "${ombrel_wrapper_copy}" ${excludes})
endforeach()

if(NOT EXISTS "${ombrel_wrapper_copy}/utility")
    file(CREATE_LINK "${ombrel_wrapper_source}/utility" "${ombrel_wrapper_copy}/utility" SYMBOLIC)
endif()

foreach(entry IN LISTS ombrel_framework_patches)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 patch_name)
    list(GET entry 1 patched_file)
    set(patch_path "${CMAKE_CURRENT_LIST_DIR}/patches/${patch_name}")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_path}")

    set(staged "${ombrel_wrapper_staging}/${patched_file}")
    file(REMOVE "${staged}")
    configure_file("${ombrel_wrapper_source}/${patched_file}" "${staged}" COPYONLY)

    execute_process(
        COMMAND "${OMBREL_PATCH_PROGRAM}" --batch --forward --silent --no-backup-if-mismatch
                --reject-file=- --input "${patch_path}" "${staged}"
        RESULT_VARIABLE patch_result
        OUTPUT_VARIABLE patch_output
        ERROR_VARIABLE patch_output)

    if(NOT patch_result EQUAL 0)
        message(FATAL_ERROR
            "cmake/patches/${patch_name} no longer applies to ${ombrel_wrapper_source}/${patched_file} "
            "(the installed JUCE has changed). Look at the mend again against this JUCE version.\n"
            "${patch_output}")
    endif()

    configure_file("${staged}" "${ombrel_wrapper_copy}/${patched_file}" COPYONLY)
endforeach()

# Every wrapper target lists every wrapper entry file (each compiles to
# nothing unless its format is being built): point all of them at the copies.
foreach(format VST3 Standalone)
    get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    set(redirected)
    foreach(source IN LISTS sources)
        foreach(entry juce_audio_plugin_client_VST3.cpp juce_audio_plugin_client_Standalone.cpp)
            if(source STREQUAL "${ombrel_wrapper_source}/${entry}")
                set(source "${ombrel_wrapper_copy}/${entry}")
            endif()
        endforeach()
        list(APPEND redirected "${source}")
    endforeach()
    set_property(TARGET juce_audio_plugin_client_${format} PROPERTY INTERFACE_SOURCES "${redirected}")
endforeach()
