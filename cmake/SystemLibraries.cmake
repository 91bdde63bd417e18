# Debian's JUCE modules leave out their bundled copies of these libraries and
# expect the system's: without them the standalone application does not link
# and the VST3 library carries undefined symbols.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OMBREL_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    libpng libjpeg zlib flac vorbis vorbisenc vorbisfile ogg)

add_library(ombrel_system_libraries INTERFACE)
target_link_libraries(ombrel_system_libraries INTERFACE PkgConfig::OMBREL_SYSTEM_LIBS)
