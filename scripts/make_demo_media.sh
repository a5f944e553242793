#!/usr/bin/env bash
# Generates the demo course's lecture files (H.264/AAC MP4, 640x360) for the platform emulator.
# Only missing or truncated files are made, so running it again is cheap.
# Usage: scripts/make_demo_media.sh [output folder]   (default: data/demo-media)
set -euo pipefail
cd "$(dirname "$0")/.."

OUT=${1:-data/demo-media}
LIST=tools/platform-emulator/assets/demo_lectures.tsv
MIN_BYTES=102401   # every lecture file must be larger than 102,400 bytes

command -v ffmpeg >/dev/null || { echo "make_demo_media: ffmpeg is missing (scripts/setup.sh installs it)" >&2; exit 1; }
mkdir -p "$OUT"

FONT=$(fc-match -f '%{file}' 'Inter:style=Bold' 2>/dev/null || true)
has_drawtext=0
filters=$(ffmpeg -nostdin -hide_banner -filters 2>/dev/null || true)
grep -q ' drawtext ' <<<"$filters" && [ -n "$FONT" ] && has_drawtext=1

# drawtext needs ':' , '\'' and '\' escaped inside its text option.
escape_text() { printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e "s/'/\\\\'/g" -e 's/:/\\:/g' -e 's/%/\\%/g'; }

made=0
while IFS=$'\t' read -r module module_title id title seconds; do
  [[ -z "$module" || "$module" == \#* ]] && continue
  target="$OUT/${module}_${id}.mp4"
  if [ -f "$target" ] && [ "$(stat -c %s "$target")" -ge "$MIN_BYTES" ]; then
    continue
  fi
  freq=$(( 220 + (id % 100) * 110 ))
  vf="format=yuv420p"
  if [ "$has_drawtext" -eq 1 ]; then
    t1=$(escape_text "$module_title")
    t2=$(escape_text "$title")
    vf="drawbox=y=250:w=iw:h=110:color=black@0.6:t=fill,"
    vf+="drawtext=fontfile=$FONT:text='$t1':x=20:y=262:fontsize=18:fontcolor=white,"
    vf+="drawtext=fontfile=$FONT:text='$t2':x=20:y=292:fontsize=26:fontcolor=0x00C853,"
    vf+="drawtext=fontfile=$FONT:text='%{pts\\:hms}':x=20:y=330:fontsize=18:fontcolor=white,format=yuv420p"
  fi
  tmp="$target.part.mp4"
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=640x360:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=$freq:sample_rate=44100:duration=$seconds" \
    -vf "$vf" -c:v libx264 -preset veryfast -crf 20 -g 50 \
    -c:a aac -b:a 96k -shortest -movflags +faststart "$tmp"
  size=$(stat -c %s "$tmp")
  if [ "$size" -lt "$MIN_BYTES" ]; then
    rm -f "$tmp"
    echo "make_demo_media: $target came out at $size bytes, below the minimum" >&2
    exit 1
  fi
  mv "$tmp" "$target"
  made=$((made + 1))
done < "$LIST"

echo "make_demo_media: $made file(s) made in $OUT"
