# Libraries from Debian's packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL 3 REQUIRED)
# Unicode character classes for the words of signature labels.
find_package(ICU REQUIRED COMPONENTS uc)

# Debian's MuPDF ships static archives only and a stale mupdf.pc, so the link line is ours.
find_library(MUPDF_LIB mupdf REQUIRED)
find_library(MUPDF_THIRD_LIB mupdf-third REQUIRED)
pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET freetype2 harfbuzz libopenjp2 zlib)
add_library(mupdf INTERFACE)
target_link_libraries(mupdf INTERFACE
  ${MUPDF_LIB} ${MUPDF_THIRD_LIB} mujs gumbo openjp2 jbig2dec jpeg
  PkgConfig::MUPDF_DEPS m Threads::Threads)
