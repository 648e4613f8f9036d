#!/bin/sh
# Cuts Noto Sans and Noto Serif (plain, bold, italic, bold italic) down to the 218 characters of
# WinAnsiEncoding, the only ones substitute text is written with. The cut files are committed
# under libs/kiv-pdf-core/fuentes/ so that the build needs neither fonttools nor the font package,
# and their bytes stay put when Debian updates Noto. Run by hand after changing the source:
#   apt-get install fonts-noto-core python3-fonttools && scripts/noto-winansi.sh
# Made from fonts-noto-core 20201225-1 (Debian 12). The fonts are under the SIL Open Font
# License 1.1, without a Reserved Font Name (fuentes/OFL.txt).
set -eu
origen=/usr/share/fonts/truetype/noto
destino=$(dirname "$0")/../libs/kiv-pdf-core/fuentes
dpkg-query -W -f='fonts-noto-core ${Version}\n' fonts-noto-core
# U+0020..U+007E, U+00A0..U+00FF and the 27 characters of code page 1252 at 0x80..0x9F.
caracteres=U+0020-007E,U+00A0-00FF,U+20AC,U+201A,U+0192,U+201E,U+2026,U+2020,U+2021,U+02C6,U+2030,U+0160,U+2039,U+0152,U+017D,U+2018,U+2019,U+201C,U+201D,U+2022,U+2013,U+2014,U+02DC,U+2122,U+0161,U+203A,U+0153,U+017E,U+0178
for familia in NotoSans NotoSerif; do
  for estilo in Regular Bold Italic BoldItalic; do
    /usr/bin/python3 -m fontTools.subset "$origen/$familia-$estilo.ttf" --unicodes="$caracteres" --no-hinting \
      --output-file="$destino/$familia-$estilo.ttf"
  done
done
ls -l "$destino"/*.ttf
