/*
 * Opens a font through FreeType with its own allocator and its own file reads, and picks for a
 * character code the face that can draw it. open_font sets up the library and the main face;
 * face_for later adds fallback faces, remembering both the faces and the failures in the Font.
 * Faces read through read_font, which serves small requests from cached blocks and large ones
 * straight from the file. The Font owns the sources and the allocator record that FreeType points
 * into, so close_font must finish with FreeType before deleting it. font_files and font_intact
 * report on the sources opened up to the moment of the call.
 */
#include "font.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_MODULE_H

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "block.h"
#include "font_faces.h"
#include "font_match.h"
#include "out_of_memory.h"

namespace {

// The font is read into memory, not mapped: FreeType copies its large tables
// (a Japanese font's character map among them) into blocks whose
// pages would each cost a fault; they get their pages in one call instead.
void populate(void* p, std::size_t size)
{
    if (p == nullptr || size < POPULATED_BLOCK)
        return;
    // madvise needs a page-aligned start, so the range shrinks inward to whole pages of the block.
    // With 4096-byte pages, a block at 5000 of 10000 bytes gives first 8192 and last 12288: one
    // page, and the ends fault in on first use.
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + PAGE - 1) / PAGE * PAGE;
    const std::uintptr_t last = (start + size) / PAGE * PAGE;
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);  // advice only
}

void* ft_alloc(FT_Memory, long size)
{
    void* p = std::malloc(static_cast<std::size_t>(size));
    if (p == nullptr)
        note_out_of_memory();
    populate(p, static_cast<std::size_t>(size));
    return p;
}

void* ft_realloc(FT_Memory, long, long size, void* block)
{
    void* p = std::realloc(block, static_cast<std::size_t>(size));
    if (p == nullptr)
        note_out_of_memory();
    // On failure the old block is still valid and still FreeType's to free.
    return p;
}

void ft_free(FT_Memory, void* block) { std::free(block); }

unsigned long pread_all(int fd, unsigned char* buffer, unsigned long count, unsigned long offset)
{
    unsigned long done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<unsigned long>(n);
    }
    // A short count means the end of the file or a read error; the two look alike to the caller.
    return done;
}

// Block `index` of the file, read on first use; null when memory is short.
const FontSource::Block* font_block(FontSource& source, unsigned long index)
{
    const auto kept = source.blocks.find(index);
    if (kept != source.blocks.end())
        return &kept->second;
    // Clearing the cache frees blocks handed out earlier, so a returned pointer holds only until
    // the next call; read_font copies from it before asking again.
    if (source.blocks.size() >= FontSource::MAX_BLOCKS)
        source.blocks.clear();
    FontSource::Block block;
    block.bytes.reset(new (std::nothrow) unsigned char[FontSource::BLOCK]);
    if (block.bytes == nullptr)
        return nullptr;
    block.size = pread_all(source.file.fd, block.bytes.get(), FontSource::BLOCK, index * FontSource::BLOCK);
    try {
        return &source.blocks.emplace(index, std::move(block)).first->second;
    } catch (const std::bad_alloc&) {
        return nullptr;  // no exception may cross FreeType
    }
}

// FreeType's read: count bytes at offset, or with count 0 a seek (0 is
// success). Fewer bytes than the size given at opening mean the file was
// cut short under us.
unsigned long read_font(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    FontSource& source = *static_cast<FontSource*>(stream->descriptor.pointer);
    if (count == 0)
        return offset <= stream->size ? 0 : 1;
    unsigned long done = 0;
    // A small read may straddle blocks. If BLOCK were 65536, 100 bytes at 65500 would take 36 from
    // block 0, then 64 from the start of block 1.
    if (count < FontSource::BLOCK) {
        while (done < count) {
            const unsigned long at = offset + done;
            const FontSource::Block* block = font_block(source, at / FontSource::BLOCK);
            if (block == nullptr)
                break;
            const std::size_t from = at % FontSource::BLOCK;
            // A block cut off by the end of the file can end before this offset; without the break
            // the subtraction below would wrap around.
            if (from >= block->size)
                break;
            const std::size_t n = std::min<std::size_t>(count - done, block->size - from);
            std::memcpy(buffer + done, block->bytes.get() + from, n);
            done += n;
        }
    }
    // Large reads (whole tables) and what the blocks could not give.
    if (done < count)
        done += pread_all(source.file.fd, buffer + done, count - done, offset + done);
    // The flag is never reset here, so font_intact still sees a short read after FreeType has
    // moved on.
    if (done < count)
        source.came_short = true;
    return done;
}

// FreeType's FT_New_Face, reading through a FontSource kept in font.
FT_Error open_face(Font& font, const char* path, int face_index, FT_Face* face)
{
    std::unique_ptr<FontSource> source(new (std::nothrow) FontSource);
    if (source == nullptr) {
        note_out_of_memory();
        return FT_Err_Out_Of_Memory;
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test then refuses.
    source->file.reset(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (source->file.fd < 0 || fstat(source->file.fd, &source->opened) != 0 || !S_ISREG(source->opened.st_mode))
        return FT_Err_Cannot_Open_Resource;
    source->stream.size = static_cast<unsigned long>(source->opened.st_size);
    source->stream.descriptor.pointer = source.get();
    source->stream.read = read_font;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &source->stream;
    const FT_Error error = FT_Open_Face(font.library, &args, face_index, face);
    if (error != 0)
        return error;
    // The face keeps a pointer to the stream inside the source. The vector holds pointers, so its
    // growth leaves the stream where it is.
    font.sources.push_back(std::move(source));
    return 0;
}

}  // namespace

// Glyph index 0 means the face lacks the character. The returned face stays the font's property,
// valid until close_font.
FT_Face face_for(Font& font, std::uint16_t code)
{
    if (FT_Get_Char_Index(font.face, code) != 0)
        return font.face;
    const auto known = font.face_for_code.find(code);
    if (known != font.face_for_code.end())
        return known->second != nullptr ? known->second : font.face;

    FT_Face chosen = nullptr;
    const FontMatch match = match_font_for_character(code);
    if (match.found()) {
        const auto key = std::make_pair(match.file, match.index);
        auto open = font.fallback_faces.find(key);
        if (open == font.fallback_faces.end()) {
            FT_Face face = nullptr;
            if (open_face(font, match.file.c_str(), match.index, &face) != 0)
                face = nullptr;
            // A face that failed to open is kept as null, so other characters matched to the same
            // file and index do not try it again.
            open = font.fallback_faces.emplace(key, face).first;
        }
        if (open->second != nullptr && FT_Get_Char_Index(open->second, code) != 0)
            chosen = open->second;
    }
    // Null is stored too: the search runs once per code, and later calls go straight to the main
    // face and its placeholder.
    font.face_for_code.emplace(code, chosen);
    return chosen != nullptr ? chosen : font.face;
}


FontHandle open_font(const char* path, int face_index)
{
    FontHandle font(new (std::nothrow) Font);
    if (font == nullptr) {
        note_out_of_memory();
        return nullptr;
    }
    font->memory.alloc = ft_alloc;
    font->memory.realloc = ft_realloc;
    font->memory.free = ft_free;
    if (path == nullptr || FT_New_Library(&font->memory, &font->library) != 0) {
        font->library = nullptr;
        return nullptr;
    }
    // FT_New_Library registers no modules; without this step no driver could open the face. The
    // properties apply to modules, so they come second.
    FT_Add_Default_Modules(font->library);
    FT_Set_Default_Properties(font->library);
    if (open_face(*font, path, face_index, &font->face) != 0) {
        font->face = nullptr;
        return nullptr;
    }
    return font;
}

// Text ends at a 0 code. Running this before font_files makes the fallback files part of its list.
void open_faces_for(Font& font, const std::uint16_t* text)
{
    for (; text != nullptr && *text != 0; ++text)
        face_for(font, *text);
}

// The main font comes first, then fallbacks in the order they were opened. A file opened for two
// face indexes appears twice.
std::vector<FileId> font_files(const Font& font)
{
    std::vector<FileId> files;
    for (const auto& source : font.sources)
        files.push_back(FileId::of(source->opened));
    return files;
}

bool font_intact(const Font& font)
{
    for (const auto& source : font.sources) {
        struct stat now {};
        // fstat asks about the open descriptor, so another file renamed over the path does not
        // count as a change, while rewriting this one in place does.
        if (source->came_short || fstat(source->file.fd, &now) != 0 || now.st_size != source->opened.st_size ||
            now.st_mtim.tv_sec != source->opened.st_mtim.tv_sec || now.st_mtim.tv_nsec != source->opened.st_mtim.tv_nsec)
            return false;
    }
    return true;
}

void close_font(Font* font)
{
    if (font == nullptr)
        return;
    for (const auto& open : font->fallback_faces)
        if (open.second != nullptr)
            FT_Done_Face(open.second);
    if (font->face != nullptr)
        FT_Done_Face(font->face);
    if (font->library != nullptr)
        FT_Done_Library(font->library);  // the memory record is the font's own
    // An entry here means face_for has called the matcher at least once; otherwise there is
    // nothing to release.
    if (!font->face_for_code.empty())
        release_font_matching();
    delete font;
}

