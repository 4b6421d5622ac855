#!/usr/bin/env bash
# Checks that the tests catch real faults: each row below breaks the source
# with one sed expression, rebuilds the named test program and runs the named
# test (a GoogleTest filter, or a Qt Test function for the front-end's
# programs), which must now fail. The faults are made in a copy of the tree
# (BUILD_DIR/tree, built in BUILD_DIR/build), never in the working tree, so
# an interrupted run leaves no fault behind and the copy's build is reused:
#   tools/check/mutations.sh [BUILD_DIR]     (default build/mutations, Release)
# Prints one line a row and exits 1 when any fault went unnoticed.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=${1:-build/mutations}
mkdir -p "$work"
work=$(cd "$work" && pwd)
tree=$work/tree
build=$work/build

# The copy follows the working tree, tracked and untracked files alike. Only
# files whose bytes differ are copied, with a fresh time, so the copy's build
# is incremental and never keeps an object made from a fault.
mkdir -p "$tree"
git ls-files -z --cached --others --exclude-standard | sort -z >"$work/files"
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue
  if ! cmp -s "$f" "$tree/$f"; then
    mkdir -p "$tree/$(dirname "$f")"
    cp "$f" "$tree/$f"
  fi
done <"$work/files"
(cd "$tree" && find . -type f -printf '%P\0' | sort -z) | comm -z -23 - "$work/files" |
  (cd "$tree" && xargs -0 -r rm -f)
cd "$tree"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null

rows=()
# row FILE SED_EXPRESSION TEST_PROGRAM TEST
row() { rows+=("$1" "$2" "$3" "$4"); }

row renderer/format/avi_reader.cpp 's/movie.frames.size() + movie.audio.size() < AVI_READ_MAX_CHUNKS \&\& //' \
  avi_reader_test AviReader.ClampsLyingSizes
row renderer/format/avi_reader.cpp 's/pcm.resize(pcm.size() \/ sample_frame \* sample_frame);//' \
  avi_reader_test AviReader.ClampsLyingSizes
row renderer/format/avi_writer.cpp 's/frames > AVI_MAX_FRAMES)/frames >= AVI_MAX_FRAMES)/' \
  movie_file_test MovieWriter.FrameCountLimits
row renderer/format/avi_writer.cpp 's/if (frames < 0 || frames > AVI_MAX_FRAMES)/if (frames < 0)/' \
  movie_file_test MovieWriter.FrameCountLimits
row renderer/format/avi_writer.cpp 's/file.put_zeros((height - end) \* stride);//' \
  movie_file_test MovieWriter.SameMovieIntoPipeAndFile
row renderer/format/avi_writer.cpp 's/file.put_zeros(begin \* stride);//' \
  movie_file_test MovieWriter.SameMovieIntoPipeAndFile
row renderer/format/riff.cpp 's/ + (ck.size \& 1);/;/' \
  riff_test ChunkReader.FindsWaveDataBehindOtherChunks
row renderer/format/riff.cpp 's/if (ck.id == id \&\& /if (/' \
  riff_test ChunkReader.FindsOnlyTheKindAsked
row renderer/core/timeline.cpp 's/black(end - 1)/black(end)/' \
  timeline_test TimelineImages.EachFrameShowsWhatItShould
row renderer/core/timeline.cpp 's/std::memset(m_image.pixels.get() + run.row \* m_stride + run.begin, 0, /(void)(m_image.pixels.get() + run.row * m_stride + run.begin, /' \
  timeline_test TimelineImages.EachFrameShowsWhatItShould
row renderer/core/typed_characters.cpp 's/rows.second->row + 1/rows.second->row/' \
  timeline_test TimelineImages.EachFrameShowsWhatItShould
row renderer/text/draw.cpp 's/end = std::min<std::int64_t>(width, end);//' \
  raster_test 'Cases/CharacterRunsDraw.PaintTheDrawnFrame/*'
row renderer/core/timeline.cpp 's/return short_clip;/return long_clip;/' \
  timeline_test 'Cases/Timeline.FramesAndSoundtrack/*'
row renderer/text/draw.cpp 's/(6 - 2 \* (i \& 3))/(2 * (i \& 3))/' \
  raster_test 'Cases/PixelModes.DrawTheShape/*'
row renderer/text/draw.cpp 's/(4 - 4 \* (i \& 1))/(4 * (i \& 1))/' \
  raster_test 'Cases/PixelModes.DrawTheShape/*'
row renderer/text/draw.cpp 's/return row\[4 \* i + 3\];/return row[4 * i];/' \
  raster_test 'Cases/PixelModes.DrawTheShape/*'
row renderer/text/layout.cpp 's/MAX_CELL = 0x3FFF;/MAX_CELL = 0x4000;/' \
  raster_test 'Cases/EdgePlacement.*'
row renderer/text/draw.cpp 's/std::memset(row(r) + i_begin, 0, /(void)(row(r) + i_begin, /' \
  glyph_diff_test 'GlyphDiff.WholeTitles'
row renderer/text/draw.cpp 's/    if (error == 0)$/    if (true)/' \
  glyph_diff_test 'GlyphDiff.GlyphsTooLargeToRender'
row renderer/text/draw.cpp 's/if (spans\[k\].coverage == 0)/if (spans[k].coverage < 2)/' \
  glyph_diff_test 'GlyphDiff.FaintPixels'
row renderer/core/typed_characters.cpp 's/    const auto kept = m_kept.find(code);/    const auto kept = m_kept.empty() ? m_kept.end() : m_kept.begin();/' \
  glyph_diff_test 'GlyphDiff.TypedAndHeldFrames'
row renderer/core/typed_characters.cpp 's/                m_ahead_bytes -= ready->bytes();/                (void)ready;/' \
  timeline_test 'TimelineImages.PassingOverFramesNeverStallsTheDrawing'
row renderer/text/sjis.cpp 's/b >= 0xA0 \&\& b <= 0xDF/b >= 0xA0 \&\& b < 0xDF/' \
  sjis_test 'Examples/SjisDecoding.*'
row frontend/up_down.cpp 's/int base = m_position;/int base = 0;/' \
  frontend_view_test spinners
row frontend/movie_preview.cpp 's/const wide bytes = samples \* static_cast<wide>(block);/const wide bytes = samples;/' \
  frontend_preview_test soundOffsetOfFrame
row frontend/movie_preview.cpp 's/m_movie.frames.empty()) {/m_movie.frames.size() < 32) {/' \
  frontend_preview_test previewTruncatedMovie
row frontend/movie_preview.cpp 's/        m_resume = m_frame;/        m_resume = 0;/' \
  frontend_preview_test previewPlaysThrough

# names_a_test PROGRAM TEST: whether the filter picks a test, so that a row
# whose test was renamed cannot pass as caught or survived unseen.
names_a_test() {
  case $1 in
    frontend_*) QT_QPA_PLATFORM=offscreen "$build/bin/$1" -functions 2>/dev/null | grep -qx "${2%%(*}()" ;;
    *) "$build/bin/$1" --gtest_list_tests --gtest_filter="$2" 2>/dev/null | grep -q '^  ' ;;
  esac
}

# passes PROGRAM TEST: whether that test still passes.
# A fault that makes the test hang is caught too: it did not pass.
passes() {
  case $1 in
    frontend_*) (cd "$build/testwork" && QT_QPA_PLATFORM=offscreen timeout 300 "../bin/$1" "$2" >/dev/null 2>&1) ;;
    *) (cd "$build/testwork" && timeout 300 "../bin/$1" --gtest_filter="$2" >/dev/null 2>&1) ;;
  esac
}

survived=0
for ((r = 0; r < ${#rows[@]}; r += 4)); do
  file=${rows[r]} expr=${rows[r + 1]} program=${rows[r + 2]} filter=${rows[r + 3]}
  sed -i "$expr" "$file"
  if cmp -s "$file" "$root/$file"; then
    echo "NOT APPLIED  $file: $expr"
    survived=1
  elif ! cmake --build "$build" -j2 --target "$program" >"$work/mutation.log" 2>&1; then
    echo "NO BUILD     $file: $expr (see $work/mutation.log)"
    survived=1
  elif ! names_a_test "$program" "$filter"; then
    echo "NO TEST      $file: $expr ($filter matches no test of $program)"
    survived=1
  elif passes "$program" "$filter"; then
    echo "SURVIVED     $file: $expr ($filter)"
    survived=1
  else
    echo "caught       $file: $expr by $filter"
  fi
  # Put back with a fresh time, so the next build of this program drops the fault.
  cp "$root/$file" "$file"
done
exit "$survived"
