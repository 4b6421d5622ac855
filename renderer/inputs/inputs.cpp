/*
 * Chooses the file behind the font and each sound clip, then opens it to report whether it is
 * usable. The working folder comes first; after it a font goes to the font matcher and a clip to
 * the renderer's folders. The find functions only pick a path and may return one where nothing
 * exists: check_font_file and load_clip find that out and set the problem.
 */
#include "inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "child.h"
#include "fd.h"
#include "font.h"
#include "font_match.h"
#include "input_open.h"
#include "movie_format.h"
#include "program_folder.h"

namespace {

// Any entry counts, even one that is no usable file: a file the user put
// there and that is bad must be reported, not quietly replaced.
bool in_working_folder(const char* name)
{
    // lstat sees a link itself, so one that points nowhere still counts as an entry.
    struct stat st {};
    return lstat(name, &st) == 0;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Only a regular file counts, checked without waiting on a FIFO.
bool is_regular(const std::string& path)
{
    const Fd fd(open_regular_input(path.c_str()));
    return fd.fd >= 0;
}

std::string folder_or_own(const std::string& renderer_folder)
{
    return renderer_folder.empty() ? program_folder() : renderer_folder;
}

}  // namespace

FontFile find_font_file()
{
    if (in_working_folder(FONT_FILE_NAME))
        return {FONT_FILE_NAME, 0};
    const FontMatch match = match_japanese_font(false);
    if (match.found())
        return {match.file, match.index};
    // With no match the plain name goes back, which check_font_file then reports as missing.
    return {FONT_FILE_NAME, 0};
}

FontFile find_named_font(const char* name)
{
    if (name == nullptr || *name == '\0')
        return {};
    // A slash marks a path: it is taken as it stands and never tried as a family name.
    if (std::strchr(name, '/') != nullptr || in_working_folder(name))
        return {name, 0};
    const FontMatch match = match_font_family(name);
    return {match.file, match.index};
}

std::string find_clip_file(const char* name, const std::string& renderer_folder)
{
    if (in_working_folder(name))
        return name;
    const std::string folder = folder_or_own(renderer_folder);
    // An empty folder would turn the candidates into paths from the root.
    if (!folder.empty()) {
        for (const std::string& candidate :
             {folder + "/" KAVRO_DATA_FROM_BIN "/" + name, folder + "/" + name}) {
            if (is_regular(candidate))
                return candidate;
        }
    }
    return name;
}

std::size_t clip_bytes(const ClipInput& clip)
{
    return static_cast<std::size_t>(clip.frames) * TITLE_MOVIE.frame_audio_bytes();
}

namespace {

InputReport check_font_file(const char* name, const FontFile& file)
{
    InputReport r;
    r.kind = InputKind::font;
    r.name = name;
    r.path = file.path;
    r.face_index = file.face_index;
    r.from_working_folder = in_working_folder(name);
    // A dangling link in the working folder is reported as not_regular, not missing, because
    // exists is asked only about files found elsewhere.
    if (r.path.empty() || (!r.from_working_folder && !exists(r.path)))
        r.problem = InputProblem::missing;
    else if (!is_regular(r.path))
        r.problem = InputProblem::not_regular;
    else if (open_font(r.path.c_str(), r.face_index) == nullptr)
        r.problem = InputProblem::not_font;
    r.usable = r.problem == InputProblem::none;
    return r;
}

}  // namespace

InputReport check_font() { return check_font_file(FONT_FILE_NAME, find_font_file()); }

InputReport check_named_font(const char* name)
{
    return check_font_file(name, find_named_font(name));
}

LoadedClip load_clip(const ClipInput& clip, const std::string& renderer_folder)
{
    LoadedClip loaded;
    InputReport& r = loaded.report;
    r.kind = InputKind::clip;
    r.name = clip.name;
    r.bytes = clip_bytes(clip);
    r.path = find_clip_file(clip.name, renderer_folder);
    r.from_working_folder = in_working_folder(clip.name);
    struct stat st {};
    // st is filled by the same open that gives the descriptor, so FileId describes the file that
    // is read, even if the name is replaced meanwhile.
    const Fd fd(open_regular_input(r.path.c_str(), &st));
    if (fd.fd < 0) {
        r.problem = !r.from_working_folder && !exists(r.path) ? InputProblem::missing : InputProblem::not_regular;
        return loaded;
    }
    loaded.file = FileId::of(st);
    loaded.sound = load_sound_clip(fd.fd, r.bytes, clip_converter_path(folder_or_own(renderer_folder)));
    r.problem = loaded.sound != nullptr ? InputProblem::none : InputProblem::not_sound;
    r.usable = r.problem == InputProblem::none;
    return loaded;
}

// The clip is loaded in full and its sound dropped, so a check costs as much as a load.
InputReport check_clip(const ClipInput& clip, const std::string& renderer_folder)
{
    return load_clip(clip, renderer_folder).report;
}

// One report for each input, usable or not: the font first, then the clips in the order of
// CLIP_INPUTS.
std::vector<InputReport> check_inputs(const std::string& renderer_folder)
{
    std::vector<InputReport> reports{check_font()};
    for (const ClipInput& clip : CLIP_INPUTS)
        reports.push_back(check_clip(clip, renderer_folder));
    return reports;
}

bool stop_clip_conversion()
{
    // The only helpers this room starts are converters.
    return kill_children();
}
