// The renderer's inputs: which font and clips a run in the working folder
// reads, and whether each is usable. The renderer finds its inputs here, and
// the dialog asks here why a run refused them, so both always agree.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "contract.h"
#include "file_id.h"
#include "sound_clip.h"

struct FontFile {
    std::string path;
    int face_index = 0;
};

// FONT_FILE_NAME at face 0 when the working folder has that name; else
// fontconfig's best Japanese font; else FONT_FILE_NAME, which then fails to open.
FontFile find_font_file();

// The font a user named ("--font"): a file at face 0 when the name has a
// slash or the working folder has an entry of that name; else the face of
// that fontconfig family (match_font_family). An empty path when none is
// (the run then fails as for a font not found).
FontFile find_named_font(const char* name);

// The clip of that name in the working folder when it has one; else the
// installed clip (PREFIX/share/kavro/ beside PREFIX/bin/, or the program's
// own folder as in the build tree) of the renderer in renderer_folder; else
// the bare name, which then fails to open. renderer_folder empty: the
// running program's folder.
std::string find_clip_file(const char* name, const std::string& renderer_folder = {});

// The bytes of the movie's sound a clip gives: its frames' worth.
std::size_t clip_bytes(const ClipInput& clip);

enum class InputKind { font, clip };

// Why an input is not usable.
enum class InputProblem {
    none,
    missing,      // nothing of that name anywhere (for the font: no Japanese font either)
    not_regular,  // not a regular file that may be read: a folder, a FIFO, a device, no permission
    not_font,     // FreeType opens no face at the face index
    not_sound,    // neither read in place nor converted (another format, cut short, over the length limit)
};

struct InputReport {
    InputKind kind = InputKind::font;
    std::string name;                  // the working folder's name: FONT_FILE_NAME or the clip's
    std::string path;                  // the file a run reads: the name itself, an installed clip, fontconfig's font
    int face_index = 0;                // the font's face
    std::size_t bytes = 0;             // a clip's bytes of sound
    bool from_working_folder = false;  // the working folder has the name (whatever it is)
    bool usable = false;
    InputProblem problem = InputProblem::none;
};

// Each input checked the way a run reads it: the font opened by FreeType at
// its face; a clip read in place or converted (through the converter beside
// the renderer in renderer_folder; empty: the running program's folder).
// Blocks for up to CLIP_CONVERSION_SECONDS for each clip that needs the
// converter: call it off any thread that must stay responsive. Its converter
// dies with the calling thread.
InputReport check_font();
// The same for a font the user named (find_named_font).
InputReport check_named_font(const char* name);
InputReport check_clip(const ClipInput& clip, const std::string& renderer_folder = {});

// The font, then each clip of CLIP_INPUTS in its order.
std::vector<InputReport> check_inputs(const std::string& renderer_folder = {});

// For another thread: kills the converter a check is waiting on, if any, so
// that the check soon returns (that clip then reported unusable). True when
// there was one.
bool stop_clip_conversion();

// What a run takes from a clip: its report, its sound (none unless usable)
// and the file it was read from, opened once, so that it counts as an input.
struct LoadedClip {
    InputReport report;
    SoundClip sound;
    FileId file;
};
LoadedClip load_clip(const ClipInput& clip, const std::string& renderer_folder = {});
