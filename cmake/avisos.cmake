# The notice of included components, written when the build is configured: each native component with
# the version of the Debian package it was built against, the interface's runtime packages from the
# lock file, the fonts with the OFL text, and the IJG notice. The shell serves it as `shell:app.avisos`.
# The source address is the publisher's to set; by default it is the address this tree was cloned
# from when that is a web address, never one made up.
execute_process(COMMAND git -C "${CMAKE_SOURCE_DIR}" config --get remote.origin.url
  OUTPUT_VARIABLE kiv_origen RESULT_VARIABLE kiv_r ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT kiv_r EQUAL 0 OR NOT kiv_origen MATCHES "^https://")
  set(kiv_origen "")
endif()
set(KIV_CODIGO_FUENTE "${kiv_origen}" CACHE STRING "Address of the program's source code")

function(kiv_version_debian paquete salida)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${paquete}
    OUTPUT_VARIABLE v RESULT_VARIABLE r ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT r EQUAL 0 OR v STREQUAL "")
    set(v "?")
  endif()
  set(${salida} "${v}" PARENT_SCOPE)
endfunction()

function(kiv_generar_avisos destino)
  set(filas "")
  foreach(fila
      "MuPDF|libmupdf-dev|AGPL-3.0-or-later|https://git.ghostscript.com/mupdf.git"
      "GTK 3|libgtk-3-dev|LGPL-2.1-or-later|https://gitlab.gnome.org/GNOME/gtk"
      "WebKitGTK|libwebkit2gtk-4.1-dev|LGPL-2.1-or-later, BSD-2-Clause|https://github.com/WebKit/WebKit"
      "GLib|libglib2.0-dev|LGPL-2.1-or-later|https://gitlab.gnome.org/GNOME/glib"
      "OpenSSL|libssl-dev|Apache-2.0|https://github.com/openssl/openssl"
      "libcurl|libcurl4-openssl-dev|curl|https://github.com/curl/curl"
      "zlib|zlib1g-dev|Zlib|https://github.com/madler/zlib"
      "JSON for Modern C++|nlohmann-json3-dev|MIT|https://github.com/nlohmann/json"
      "ICU|libicu-dev|Unicode-3.0|https://github.com/unicode-org/icu"
      "FreeType|libfreetype-dev|FTL|https://gitlab.freedesktop.org/freetype/freetype"
      "HarfBuzz|libharfbuzz-dev|MIT|https://github.com/harfbuzz/harfbuzz"
      "OpenJPEG|libopenjp2-7-dev|BSD-2-Clause|https://github.com/uclouvain/openjpeg"
      "libjpeg-turbo|libjpeg62-turbo-dev|IJG, BSD-3-Clause, Zlib|https://github.com/libjpeg-turbo/libjpeg-turbo"
      "jbig2dec|libjbig2dec0-dev|AGPL-3.0-or-later|https://github.com/ArtifexSoftware/jbig2dec"
      "MuJS|libmujs-dev|ISC|https://github.com/ccxvii/mujs"
      "Gumbo|libgumbo-dev|Apache-2.0|https://github.com/google/gumbo-parser")
    string(REPLACE "|" ";" partes "${fila}")
    list(GET partes 0 nombre)
    list(GET partes 1 paquete)
    list(GET partes 2 licencia)
    list(GET partes 3 repositorio)
    kiv_version_debian(${paquete} version)
    string(APPEND filas "| ${nombre} | ${version} | ${licencia} | ${repositorio} |\n")
  endforeach()

  set(bloqueo "${PROJECT_SOURCE_DIR}/app/package-lock.json")
  file(READ "${bloqueo}" lock)
  string(JSON preact ERROR_VARIABLE sin GET "${lock}" packages node_modules/preact version)
  if(sin)
    set(preact "?")
  endif()
  set(filas_web "| Preact | ${preact} | MIT | https://github.com/preactjs/preact |\n")

  set(ofl_ruta "${PROJECT_SOURCE_DIR}/libs/kiv-pdf-core/fuentes/OFL.txt")
  file(READ "${ofl_ruta}" ofl)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${bloqueo}" "${ofl_ruta}")

  set(KIV_AVISOS "# Componentes de terceros

Kiv PDF ${PROJECT_VERSION}, © 2026 Kiv Developer, se distribuye bajo la licencia GNU AGPL, versión 3, e incluye los componentes que siguen. El texto de la licencia de cada componente está en su repositorio.

## Componentes nativos

| Componente | Versión | Licencia | Repositorio |
|---|---|---|---|
${filas}
## Componentes de la interfaz

| Componente | Versión | Licencia | Repositorio |
|---|---|---|---|
${filas_web}
## Fuentes

Noto Sans y Noto Serif en sus estilos normal, negrita, cursiva y negrita cursiva, reducidas a los caracteres WinAnsi e incrustadas en los PDF donde se escribe texto con ellas. Se distribuyen bajo la SIL Open Font License 1.1:

${ofl}
## Independent JPEG Group

Este programa se basa en parte en el trabajo del Independent JPEG Group (this software is based in part on the work of the Independent JPEG Group).
")
  set(KIV_AVISOS_EN "# Third-party components

Kiv PDF ${PROJECT_VERSION}, © 2026 Kiv Developer, is distributed under the GNU AGPL, version 3, and includes the components below. The text of each component's licence is in its repository.

## Native components

| Component | Version | Licence | Repository |
|---|---|---|---|
${filas}
## Interface components

| Component | Version | Licence | Repository |
|---|---|---|---|
${filas_web}
## Fonts

Noto Sans and Noto Serif in their regular, bold, italic and bold italic styles, cut down to the WinAnsi characters and embedded in the PDF files where text is written with them. They are distributed under the SIL Open Font License 1.1:

${ofl}
## Independent JPEG Group

This software is based in part on the work of the Independent JPEG Group.
")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/avisos.cpp.in" "${destino}" @ONLY)
endfunction()
