#include "provision.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <memory>

#include "font_match.h"
#include "texts.h"
#include "working_folder.h"

namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The pattern as fontconfig completes it for matching.
Pattern query(const char* name)
{
    Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(name)));
    if (!pattern)
        return pattern;
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Where a copy to path goes: the file a link names, as cp would write it.
QString followed(const QString& path)
{
    QFileInfo info(path);
    for (int hops = 0; info.isSymLink() && hops < 40; ++hops)
        info = QFileInfo(info.symLinkTarget());
    return info.absoluteFilePath();
}

}  // namespace

QString find_japanese_font()
{
    const FontMatch font = match_japanese_font(true);
    return font.found() ? QFile::decodeName(font.file.c_str()) : QString();
}

QString find_ui_font_family()
{
    const Pattern pattern = query("MS UI Gothic:lang=ja");
    if (!pattern)
        return {};
    FcResult result;
    const Pattern font(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* family = nullptr;
    if (!font || FcPatternGetString(font.get(), FC_FAMILY, 0, &family) != FcResultMatch)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(family));
}

bool can_draw_japanese()
{
    FcCharSet* chars = FcCharSetCreate();
    for (const FcChar32 c : {0x3042u, 0x30A2u, 0x6587u})  // あ, ア, 文
        FcCharSetAddChar(chars, c);
    const Pattern pattern(FcPatternCreate());
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars);
    FcCharSetDestroy(chars);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern.get(), objects);
    FcObjectSetDestroy(objects);
    const bool found = fonts != nullptr && fonts->nfont > 0;
    if (fonts != nullptr)
        FcFontSetDestroy(fonts);
    return found;
}

bool is_no_plain_file(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (lstat(name.constData(), &st) != 0)
        return false;
    return stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode);
}

QString write_failure_reason(int error_number)
{
    switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ui_text(texts::NO_SPACE);
    case EACCES:
    case EPERM:
        return ui_text(texts::NO_PERMISSION);
    case EROFS:
        return ui_text(texts::READ_ONLY);
    default:
        return QString::fromLocal8Bit(std::strerror(error_number));
    }
}

bool copy_file_replacing(const QString& from, const QString& to, QString* error)
{
    Fd source{open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat st {};
    if (source.fd < 0 || fstat(source.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error != nullptr)
            *error = source.fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : ui_text(texts::NOT_A_FILE).arg(from);
        return false;
    }
    return copy_open_file_replacing(source.fd, to, error);
}

bool copy_open_file_replacing(int fd, const QString& to, QString* error)
{
    const QString target = followed(to);
    const auto fail = [&](const QString& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    const QByteArray target_name = QFile::encodeName(target);
    struct stat old {};
    const bool replacing = stat(target_name.constData(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return fail(ui_text(texts::NOT_A_FILE).arg(to));

    // Beside the target, so that the rename stays on its file system.
    QByteArray temp = QFile::encodeName(QFileInfo(target).absolutePath()) + "/." +
                      QFile::encodeName(QFileInfo(target).fileName()).left(200) + ".XXXXXX";
    Fd out{mkostemp(temp.data(), O_CLOEXEC)};
    if (out.fd < 0)
        return fail(write_failure_reason(errno));
    const auto fail_errno = [&](int e) {
        unlink(temp.constData());
        return fail(write_failure_reason(e));
    };
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(out.fd, replacing ? (old.st_mode & 07777) : (0666 & ~mask)) != 0)
        return fail_errno(errno);
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail_errno(errno);
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out.fd, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return fail_errno(put < 0 ? errno : ENOSPC);
            done += put;
        }
        at += got;
    }
    if (fsync(out.fd) != 0)
        return fail_errno(errno);
    const int closed = close(out.fd);
    out.fd = -1;
    if (closed != 0)
        return fail_errno(errno);
    if (rename(temp.constData(), target_name.constData()) != 0)
        return fail_errno(errno);
    return true;
}

Provision check_working_files()
{
    Provision result;
    result.folder_writable = folder_writable(QDir::currentPath());
    for (const char* name : {FONT_FILE, SHORT_CLIP, LONG_CLIP})
        if (is_no_plain_file(QString::fromLatin1(name)))
            result.not_files << QDir::current().absoluteFilePath(QString::fromLatin1(name));
    result.font_found = QFileInfo(QString::fromLatin1(FONT_FILE)).isFile() || match_japanese_font(false).found();
    return result;
}
