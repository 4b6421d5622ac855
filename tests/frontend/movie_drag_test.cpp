// The saved movie dragged out of the preview: what the drag hands out (the
// file's address, as file managers and editors take it) and the gesture
// that starts it, at the desktop's drag distance. Offscreen.
#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <QtTest>
#include <memory>

#include "frontend_support.h"
#include "movie_drag.h"

namespace {

// Keeps what a drag would hand out instead of starting the desktop's drag.
class RecordedDrag : public MovieDrag {
public:
    using MovieDrag::MovieDrag;
    QList<QList<QUrl>> dragged;

protected:
    void drag(QMimeData* data) override
    {
        dragged << data->urls();
        delete data;
    }
};

void send_mouse(QWidget& view, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(view.mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &event);
}

}  // namespace

class MovieDragTest : public QObject {
    Q_OBJECT

private slots:
    // The file's address alone, also for names a URL must escape; nothing
    // for a file that is not there or is no file.
    void mimeData_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("there");
        QTest::newRow("a plain name") << "title.mp4" << true;
        QTest::newRow("spaces, a hash and Japanese") << "カヴロ #1 の敵.avi" << true;
        QTest::newRow("removed since it was saved") << "gone.avi" << false;
        QTest::newRow("a folder") << "folder" << false;
    }
    void mimeData()
    {
        QFETCH(QString, name);
        QFETCH(bool, there);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (name == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        else if (there)
            ft::write_all(path, "RIFF");
        const std::unique_ptr<QMimeData> data(movie_mime_data(path));
        QCOMPARE(data != nullptr, there);
        if (!there)
            return;
        QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
        QVERIFY(data->hasFormat(QStringLiteral("text/uri-list")));
        const QByteArray listed = data->data(QStringLiteral("text/uri-list")).trimmed();
        QCOMPARE(QUrl::fromEncoded(listed).toLocalFile(), path);
        QVERIFY2(!listed.contains(' '), listed.constData());  // escaped, one line
    }

    // Pressed and moved the drag distance with the left button, with a
    // saved file: one drag of it. Anything less starts none.
    void gesture_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("drags");
        QTest::newRow("moved the drag distance") << "drag" << true;
        QTest::newRow("moved less") << "short" << false;
        QTest::newRow("with the right button") << "right" << false;
        QTest::newRow("nothing saved") << "unsaved" << false;
        QTest::newRow("the file removed since") << "removed" << false;
        QTest::newRow("released before moving") << "released" << false;
    }
    void gesture()
    {
        QFETCH(QString, what);
        QFETCH(bool, drags);
        QTemporaryDir dir;
        const QString saved = dir.filePath(QStringLiteral("mine.avi"));
        ft::write_all(saved, "RIFF");
        QWidget view;
        view.resize(200, 150);
        auto* drag = new RecordedDrag(&view);
        if (what != QLatin1String("unsaved"))
            drag->setFile(saved);
        if (what == QLatin1String("removed"))
            QVERIFY(QFile::remove(saved));
        const QPoint from(50, 50);
        const int distance = QApplication::startDragDistance();
        const Qt::MouseButton button = what == QLatin1String("right") ? Qt::RightButton : Qt::LeftButton;
        send_mouse(view, QEvent::MouseButtonPress, from, button, button);
        if (what == QLatin1String("released"))
            send_mouse(view, QEvent::MouseButtonRelease, from, button, Qt::NoButton);
        const QPoint to = from + QPoint(what == QLatin1String("short") ? distance - 1 : distance, 0);
        send_mouse(view, QEvent::MouseMove, to, Qt::NoButton, what == QLatin1String("released") ? Qt::NoButton : button);
        QCOMPARE(drag->dragged.size(), drags ? 1 : 0);
        if (drags)
            QCOMPARE(drag->dragged.first(), QList<QUrl>{QUrl::fromLocalFile(saved)});
        QCOMPARE(view.cursor().shape(), what == QLatin1String("unsaved") ? Qt::ArrowCursor : Qt::OpenHandCursor);
    }
};

QTEST_MAIN(MovieDragTest)
#include "movie_drag_test.moc"
