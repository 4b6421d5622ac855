#include "file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fd.h"
#include "texts.h"

namespace {

// Where a copy to path goes: the file a link names, as cp would write it.
QString followed(const QString& path)
{
    QFileInfo info(path);
    for (int hops = 0; info.isSymLink() && hops < 40; ++hops)
        info = QFileInfo(info.symLinkTarget());
    return info.absoluteFilePath();
}

}  // namespace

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
    Fd source(open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (source.fd < 0 || fstat(source.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error != nullptr)
            *error = source.fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : ui_text(texts::NOT_A_FILE).arg(from);
        return false;
    }
    return copy_open_file_replacing(source.fd, to, error);
}

std::unique_ptr<QSaveFile> open_replacement(const QString& to, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error != nullptr)
            *error = why;
        return nullptr;
    };
    const QString target = followed(to);
    const QByteArray target_name = QFile::encodeName(target);
    struct stat old {};
    const bool replacing = stat(target_name.constData(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return fail(ui_text(texts::NOT_A_FILE).arg(to));
    // QSaveFile writes beside the target and renames it over the target at
    // commit; the writes go straight to its descriptor, so that the holes
    // stay holes and a failure keeps its errno.
    auto out = std::make_unique<QSaveFile>(target);
    errno = 0;
    if (!out->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(errno != 0 ? write_failure_reason(errno) : out->errorString());
    if (replacing && fchmod(out->handle(), old.st_mode & 07777) != 0) {
        const int e = errno;
        out->cancelWriting();
        return fail(write_failure_reason(e));
    }
    return out;
}

bool commit_replacement(QSaveFile& out, QString* error)
{
    const auto fail = [&](const QString& why) {
        out.cancelWriting();
        if (error != nullptr)
            *error = why;
        return false;
    };
    // The mode again after the writes: a write by anyone but root clears the
    // set-group-ID bit the file was opened with.
    struct stat old {};
    if (stat(QFile::encodeName(out.fileName()).constData(), &old) == 0 && S_ISREG(old.st_mode) &&
        fchmod(out.handle(), old.st_mode & 07777) != 0)
        return fail(write_failure_reason(errno));
    if (fsync(out.handle()) != 0)
        return fail(write_failure_reason(errno));
    errno = 0;
    if (!out.commit())
        return fail(errno != 0 ? write_failure_reason(errno) : out.errorString());
    return true;
}

bool copy_open_file_replacing(int open_fd, const QString& to, QString* error, const std::atomic<bool>* cancel)
{
    const auto fail = [&](const QString& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    // A description of its own: seeking for the holes leaves the caller's
    // offset alone.
    Fd fd(open(QByteArray("/proc/self/fd/" + QByteArray::number(open_fd)).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.fd < 0)
        return fail(write_failure_reason(errno));
    const std::unique_ptr<QSaveFile> out = open_replacement(to, error);
    if (out == nullptr)
        return false;
    const int out_fd = out->handle();
    const auto fail_errno = [&](int e) {
        out->cancelWriting();
        return fail(write_failure_reason(e));
    };
    struct stat source {};
    if (fstat(fd.fd, &source) != 0)
        return fail_errno(errno);
    // Only the data is copied: the holes stay holes, so the copy takes the
    // disk space of what was written, not of its length.
    char buffer[1 << 16];
    for (off_t at = 0; at < source.st_size;) {
        off_t data = lseek(fd.fd, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break;  // a hole to the end
        if (data < 0)
            data = at;  // no holes known here: everything is data
        off_t hole = lseek(fd.fd, data, SEEK_HOLE);
        if (hole < 0)
            hole = source.st_size;
        while (data < hole) {
            if (cancel != nullptr && cancel->load()) {
                out->cancelWriting();
                return fail(QString());
            }
            const ssize_t got = pread(fd.fd, buffer, static_cast<std::size_t>(std::min<off_t>(sizeof buffer, hole - data)), data);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return fail_errno(errno);
            if (got == 0)
                break;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = pwrite(out_fd, buffer + done, static_cast<std::size_t>(got - done), data + done);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    return fail_errno(put < 0 ? errno : ENOSPC);
                done += put;
            }
            data += got;
        }
        at = hole;
    }
    if (ftruncate(out_fd, source.st_size) != 0)
        return fail_errno(errno);
    return commit_replacement(*out, error);
}
