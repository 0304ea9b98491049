#!/bin/bash
# Draws the member grade badges that the component's grade display links
# (site/www/Images/*.gif): a rounded bar in the grade's colour with the
# grade's name on it, so that the badge reads as the grade wherever it is
# shown. The pictures are committed; run this only to draw them anew.
#
# Needs ImageMagick and the WenQuanYi Zen Hei font (Debian: imagemagick,
# fonts-wqy-zenhei).
set -euo pipefail
cd "$(dirname "$0")/../site/www/Images"

command -v convert >/dev/null && convert -version 2>/dev/null | grep -q ImageMagick ||
  { echo "make-grade-badges: ImageMagick is needed (apt-get install imagemagick)" >&2; exit 1; }
convert -list font | grep -q 'WenQuanYi-Zen-Hei$' ||
  { echo "make-grade-badges: the font is needed (apt-get install fonts-wqy-zenhei)" >&2; exit 1; }

# badge FILE TEXT BACKGROUND INK
badge() {
  local file=$1 text=$2 background=$3 ink=$4
  local width=$(( ${#text} * 12 + 8 )) height=16
  convert -size "${width}x${height}" xc:none +antialias \
    -fill "$background" -draw "roundrectangle 0,0 $((width - 1)),$((height - 1)) 3,3" \
    -antialias -font WenQuanYi-Zen-Hei -pointsize 12 -fill "$ink" -gravity center \
    -annotate +0+0 "$text" -strip "$file"
}

badge golduser3.gif         金卡会员     '#E6B428' '#4A2C00'
badge silleruser2.gif       银卡会员     '#AAB4C3' '#18233A'
badge linshisilleruser2.gif 临时银卡会员 '#C8D7E6' '#1F3A5A'
