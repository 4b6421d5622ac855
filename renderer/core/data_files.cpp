#include "data_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "font_match.h"
#include "output_file.h"
#include "program_folder.h"
#include "contract.h"
#include "raster.h"

namespace {

// Any entry counts, even one that is no usable file: a file the user put
// there and that is bad must be reported, not quietly replaced.
bool in_working_folder(const char* name)
{
    struct stat st {};
    return lstat(name, &st) == 0;
}

}  // namespace

FontFile find_font_file()
{
    if (in_working_folder(FONT_FILE_NAME))
        return {FONT_FILE_NAME, 0};
    const FontMatch match = match_japanese_font(false);
    if (match.found())
        return {match.file, match.index};
    return {FONT_FILE_NAME, 0};
}

std::string find_clip_file(const char* name)
{
    if (in_working_folder(name))
        return name;
    const std::string folder = program_folder();
    if (!folder.empty()) {
        for (const std::string& candidate :
             {folder + "/" KAVRO_DATA_FROM_BIN "/" + name, folder + "/" + name}) {
            if (is_regular_file(candidate.c_str()))
                return candidate;
        }
    }
    return name;
}
