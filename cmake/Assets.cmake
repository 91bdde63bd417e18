# The six faceplate pictures, compiled into a resource unit that the shared
# code target links, so the VST3 bundle and the standalone application carry
# identical bytes. Every user takes a resource's byte count from its ...Size
# constant.
#
# Resource names come from file names: knobA.png becomes BinaryData::knobA_png.
# The background is the one exception: the editor knows it as
# BinaryData::_Ombrel_background_png, with a leading underscore, which JUCE's
# resource compiler only produces from a file whose name starts with one. So
# the pictures are staged into the build tree first, the background under
# that name. configure_file also makes CMake re-run when a picture changes,
# which is what regenerates the resource unit (JUCE only watches its file
# list).
#
# The PNGs are committed; assets/render.sh re-creates them from assets/source.
set(ombrel_assets_dir ${CMAKE_CURRENT_LIST_DIR}/../assets)
set(ombrel_assets_staging ${CMAKE_CURRENT_BINARY_DIR}/ombrel_assets)

set(ombrel_asset_files)
foreach(pair
        "Ombrel_background.png:_Ombrel_background.png"
        "knobA.png:knobA.png"
        "toggleUp.png:toggleUp.png"
        "toggleDown.png:toggleDown.png"
        "pilotLampOff.png:pilotLampOff.png"
        "pilotLampOn.png:pilotLampOn.png")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 source_name)
    list(GET pair 1 staged_name)
    configure_file(${ombrel_assets_dir}/${source_name} ${ombrel_assets_staging}/${staged_name} COPYONLY)
    list(APPEND ombrel_asset_files ${ombrel_assets_staging}/${staged_name})
endforeach()

juce_add_binary_data(OmbrelAssets
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${ombrel_asset_files})

# Linked into the shared code target, which is itself position independent
# for the VST3 shared library.
set_target_properties(OmbrelAssets PROPERTIES POSITION_INDEPENDENT_CODE ON)
