# The six faceplate pictures, compiled into a resource unit that the shared
# code target links, so the VST3 bundle and the standalone application carry
# identical bytes. Resource names follow the file names: knobA.png becomes
# BinaryData::knobA_png, and Ombrel_background.png, whose name starts with a
# capital, becomes BinaryData::_Ombrel_background_png. Every user takes the
# byte count from the matching ...Size constant.
#
# The PNGs are committed; assets/render.sh re-creates them from assets/source.
juce_add_binary_data(OmbrelAssets
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/../assets/Ombrel_background.png
        ${CMAKE_CURRENT_LIST_DIR}/../assets/knobA.png
        ${CMAKE_CURRENT_LIST_DIR}/../assets/toggleUp.png
        ${CMAKE_CURRENT_LIST_DIR}/../assets/toggleDown.png
        ${CMAKE_CURRENT_LIST_DIR}/../assets/pilotLampOff.png
        ${CMAKE_CURRENT_LIST_DIR}/../assets/pilotLampOn.png)

# Linked into the shared code target, which is itself position independent
# for the VST3 shared library.
set_target_properties(OmbrelAssets PROPERTIES POSITION_INDEPENDENT_CODE ON)
