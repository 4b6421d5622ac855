/*
 * Lets windows in separate processes learn each other's positions through one small file per
 * window in a shared runtime folder. A window keeps an exclusive lock on its file while it lives
 * and writes its top left corner there. Readers probe each file with a shared lock: a refusal
 * means a live owner, whose position is then read. The positions found can be passed to cascade,
 * which moves a new window off those already placed.
 */
#include "open_windows.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <cstdio>

namespace {

const char FOLDER[] = "kavromail-windows";

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/') + QLatin1String(FOLDER);
}

// "x y", as this window last wrote it; none when the file holds no such thing.
bool read_position(int fd, QPoint& position)
{
    char text[64] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    int x = 0, y = 0;
    if (got <= 0 || std::sscanf(text, "%d %d", &x, &y) != 2)
        return false;
    position = QPoint(x, y);
    return true;
}

// Where the open windows begin, but those whose file skip names.
template <typename Skip>
QList<QPoint> open_positions(Skip skip)
{
    QList<QPoint> positions;
    const QDir dir(folder());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = dir.filePath(name);
        // Must come before the probe: a second open of a window's own file is refused the lock
        // too, so the window would count as another.
        if (skip(path))
            continue;
        const Fd file(open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (file.fd < 0)
            continue;
        if (flock(file.fd, LOCK_SH | LOCK_NB) == 0) {
            QFile::remove(path);  // its window ended without a word
            continue;
        }
        QPoint position;
        if (read_position(file.fd, position))
            positions << position;
    }
    return positions;
}

}  // namespace

OpenWindow::OpenWindow()
{
    static std::atomic<int> serial{0};
    if (!QDir().mkpath(folder()))
        return;
    m_path = folder() + QStringLiteral("/%1-%2").arg(getpid()).arg(serial++);
    m_file.reset(open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    // Locked while the window lives: a file others can lock is a window gone.
    if (m_file.fd >= 0 && flock(m_file.fd, LOCK_EX | LOCK_NB) != 0)
        m_file.reset();
}

OpenWindow::~OpenWindow()
{
    if (m_file.fd >= 0)
        QFile::remove(m_path);
}

void OpenWindow::setPosition(QPoint position)
{
    if (m_file.fd < 0)
        return;
    const QByteArray text = QByteArray::number(position.x()) + ' ' + QByteArray::number(position.y()) + '\n';
    // Written first, cut after: "5 7" over "100 200" briefly leaves "200" on a second line, yet a
    // reader still gets 5 and 7.
    if (pwrite(m_file.fd, text.constData(), static_cast<size_t>(text.size()), 0) == text.size())
        (void)ftruncate(m_file.fd, text.size());
}

void OpenWindow::clear()
{
    // The lock stays, but an empty file yields no position, so this window drops out of both
    // searches.
    if (m_file.fd >= 0)
        (void)ftruncate(m_file.fd, 0);
}

QList<QPoint> OpenWindow::others() const
{
    return open_positions([this](const QString& path) { return path == m_path; });
}

bool windows_open_elsewhere()
{
    // The dash ends the number: process 42 does not skip the files of 421.
    const QString ours = QStringLiteral("%1-").arg(getpid());
    return !open_positions([&ours](const QString& path) { return QFileInfo(path).fileName().startsWith(ours); }).isEmpty();
}

QRect cascade(QRect wanted, const QList<QPoint>& others, int step, const QRect& available)
{
    const auto taken = [&](QPoint p) {
        for (const QPoint o : others)
            if ((o - p).manhattanLength() < step)
                return true;
        return false;
    };
    // With step 30, (110,105) is 15 from (100,100), so it moves to (140,135), 75 away. The limit
    // ends the search on a full screen.
    for (int tries = 0; tries < 64 && taken(wanted.topLeft()); ++tries) {
        wanted.translate(step, step);
        if (!available.contains(wanted))
            wanted.moveTopLeft(available.topLeft());
    }
    return wanted;
}
