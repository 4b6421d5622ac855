// Save's copy: whole or not at all, with the holes of the movie kept.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>

#include "file_copy.h"
#include "frontend_support.h"

namespace {

// This thread without the right to keep set-ID bits on a write, as a user
// who is not root is (a no-op for one who is not anyway).
class WithoutFsetid {
public:
    WithoutFsetid()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        dropped[0].effective &= ~(1u << CAP_FSETID);
        m_dropped = syscall(SYS_capset, &m_header, dropped) == 0;
    }
    ~WithoutFsetid()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutFsetid(const WithoutFsetid&) = delete;
    WithoutFsetid& operator=(const WithoutFsetid&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

}  // namespace

class SaveCopyTest : public QObject {
    Q_OBJECT

private slots:
    // A movie made with holes (pages of zeros never written) is saved with
    // them: the copy takes the disk space of the data, not of its length.
    // Its bytes are the same, the source's offset stays where it was.
    void holesAreKept()
    {
        QTemporaryDir dir;
        const QByteArray from = QFile::encodeName(dir.filePath(QStringLiteral("temp.avi")));
        const int fd = open(from.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        const QByteArray head(4096, 'h'), tail(4096, 't');
        const off_t length = 64 << 20;
        QCOMPARE(pwrite(fd, head.constData(), head.size(), 0), ssize_t(head.size()));
        QCOMPARE(pwrite(fd, tail.constData(), tail.size(), length / 2), ssize_t(tail.size()));
        QCOMPARE(ftruncate(fd, length), 0);  // and a hole to the end
        QCOMPARE(lseek(fd, 123, SEEK_SET), off_t(123));

        const QString to = dir.filePath(QStringLiteral("saved.avi"));
        QString error;
        QVERIFY2(copy_open_file_replacing(fd, to, &error), qPrintable(error));
        QCOMPARE(lseek(fd, 0, SEEK_CUR), off_t(123));
        close(fd);
        struct stat source {}, copy {};
        QCOMPARE(stat(from.constData(), &source), 0);
        QCOMPARE(stat(QFile::encodeName(to).constData(), &copy), 0);
        QCOMPARE(copy.st_size, source.st_size);
        QCOMPARE(ft::read_all(to), ft::read_all(QFile::decodeName(from)));
        qInfo("du: source %lld KiB, copy %lld KiB, length %lld KiB", static_cast<long long>(source.st_blocks / 2),
              static_cast<long long>(copy.st_blocks / 2), static_cast<long long>(length / 1024));
        QVERIFY2(copy.st_blocks * 512 <= source.st_blocks * 512 + (1 << 20),
                 qPrintable(QStringLiteral("%1 blocks against %2").arg(copy.st_blocks).arg(source.st_blocks)));
    }

    // A new file is made as cp makes it, under the umask; a replaced one
    // keeps its mode, its set-group-ID and sticky bits too (written by a
    // user whose writes clear set-group-ID). Nothing is left beside it.
    void modes_data()
    {
        QTest::addColumn<bool>("replacing");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        QTest::newRow("new, umask 022") << false << 022 << 0644;
        QTest::newRow("new, umask 077") << false << 077 << 0600;
        QTest::newRow("new, umask 002") << false << 002 << 0664;
        QTest::newRow("replacing a 0640 file, umask 077") << true << 077 << 0640;
        QTest::newRow("replacing a set-group-ID, sticky 3775 file") << true << 022 << 03775;
    }
    void modes()
    {
        QFETCH(bool, replacing);
        QFETCH(int, mask);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("temp.avi")), to = dir.filePath(QStringLiteral("saved.avi"));
        ft::write_all(from, "movie");
        if (replacing) {
            ft::write_all(to, "old");
            QCOMPARE(chmod(QFile::encodeName(to).constData(), static_cast<mode_t>(mode)), 0);
        }
        const mode_t before = umask(static_cast<mode_t>(mask));
        QString error;
        bool copied = false;
        {
            const WithoutFsetid as_a_user;
            copied = copy_file_replacing(from, to, &error);
        }
        umask(before);
        QVERIFY2(copied, qPrintable(error));
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(to).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(ft::read_all(to), QByteArray("movie"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"saved.avi", "temp.avi"}));
    }
};

QTEST_GUILESS_MAIN(SaveCopyTest)
#include "save_copy_test.moc"
