#include "file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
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
    Fd out(mkostemp(temp.data(), O_CLOEXEC));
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
