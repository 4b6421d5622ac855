// What Make tells the user, in English and in the Part's Japanese: refused
// titles named, a renderer ended by a signal, the icons, a double-click, the
// note while making and after a Cancel.
#include <QLabel>
#include <QSettings>
#include <QtTest>

#include "dialog_text.h"
#include "contract.h"
#include "frontend_support.h"
#include "texts.h"
#include "title_app.h"

using ft::Dialog;
using ft::ModalAnswerer;
using ft::WorkingFolder;

namespace {

// The rows of the image that hold white pixels, as a rectangle in widget's
// coordinates (the preview shows the movie at one pixel to one pixel here).
QRect white_rows(const QImage& image, const QWidget* widget)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(255, 255, 255)) {
                top = top < 0 ? y : top;
                bottom = y;
            }
    if (top < 0)
        return {};
    const qreal scale = qreal(widget->height()) / image.height();
    return QRect(widget->x(), widget->y() + int(top * scale), widget->width(), int((bottom - top + 1) * scale));
}

void wait_double_click_interval() { QTest::qWait(QApplication::doubleClickInterval() + 50); }

}  // namespace

class MakeFeedbackTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_fixtures;
    QString m_movie;  // a real 160 x 120 movie of "AB"

    QString slowly(const QString& movie) { return QStringLiteral("sleep 2; ") + QString::fromLocal8Bit(ft::renders(movie)); }

private slots:
    void initTestCase()
    {
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            qputenv(xdg, QFile::encodeName(m_fixtures.filePath(QLatin1String(xdg))));
        qputenv("HOME", QFile::encodeName(m_fixtures.path()));
        WorkingFolder work;
        ft::provide_clips(work);
        QCOMPARE(run_renderer_program(KAVRO_BIN_DIR, {"-o", "movie.avi", "-m", "AB", "-s", "160x120"}).exit_code, 0);
        m_movie = m_fixtures.filePath(QStringLiteral("movie.avi"));
        QVERIFY(QFile::copy(work.file(QStringLiteral("movie.avi")), m_movie));
    }
    void init() { QSettings().clear(); }

    // The dialog names what it refuses, and what ended the renderer; input is
    // a warning, a failure an error. English here; the Part's Japanese first
    // lines stay as they are.
    void messages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<QStringList>("told");  // each in the message
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("ran");
        const int warning = QMessageBox::Warning, critical = QMessageBox::Critical;
        const QByteArray fine = "touch ran";
        QTest::newRow("blank") << "en" << "   " << fine
                               << QStringList{"This title cannot be made into a movie.\nThe title is blank"} << warning << false;
        QTest::newRow("ideographic space and a zero-width space") << "en" << "\u3000\u200B" << fine
                               << QStringList{"The title is blank"} << warning << false;
        QTest::newRow("empty, in Japanese") << "ja" << "" << fine << QStringList{"入力された文字が不正です。\n"} << warning << false;
        QTest::newRow("an emoji named") << "en" << "AB\U0001F600C" << fine
                               << QStringList{"“\U0001F600” (U+1F600) cannot be drawn"} << warning << false;
        QTest::newRow("an emoji beside blanks") << "ja" << "  \U0001F3A5" << fine
                               << QStringList{"入力された文字が不正です。\n", "「\U0001F3A5」（U+1F3A5）"} << warning << false;
        QTest::newRow("a size out of range, with the limits") << "en" << "" << fine
                               << QStringList{"The size is out of range.\n", "160 to 640", "120 to 480", "648 × 487"}
                               << warning << false;
        QTest::newRow("renderer ended by SIGSEGV") << "en" << "AB" << QByteArray("kill -SEGV $$")
                               << QStringList{"kavroavi2", "signal 11 (SIGSEGV)", "not made"} << critical << true;
        QTest::newRow("renderer ended by SIGKILL, in Japanese") << "ja" << "AB" << QByteArray("kill -KILL $$")
                               << QStringList{"kavroavi2", "シグナル 9（SIGKILL）"} << critical << true;
        QTest::newRow("a failure line, with the field's limit") << "en" << "AB"
                               << QByteArray("echo 'Error:Mojisu is not correct'; exit 1")
                               << QStringList{"Enter 1 to 60 characters", "Detail: Error:Mojisu is not correct"} << critical
                               << true;
        QTest::newRow("the movie's name from the contract") << "en" << "AB"
                               << QByteArray("echo 'Error:output file cannot write'; exit 1")
                               << QStringList{"The movie file temp.avi could not be written"} << critical << true;
    }
    void messages()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QByteArray, renderer);
        QFETCH(QStringList, told);
        QFETCH(int, icon);
        QFETCH(bool, ran);
        const QList<QTranslator*> translators =
            install_translations(*QCoreApplication::instance(), QLocale(language == QLatin1String("ja") ? QLocale::Japanese : QLocale::English));
        WorkingFolder work;
        ft::write_fake_renderer(work.path(), renderer);
        Dialog d(work.path());
        ModalAnswerer answers;
        d.type("title", title);
        if (QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("a size")))
            d.type("height", QStringLiteral("487"));
        d.make();
        for (QTranslator* t : translators) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
        QCOMPARE(answers.messages.size(), 1);
        for (const QString& part : told)
            QVERIFY2(answers.messages.first().contains(part), qPrintable(answers.messages.first() + " lacks " + part));
        QCOMPARE(int(answers.icons.value(0)), icon);
        QCOMPARE(QFile::exists(QStringLiteral("ran")) || ran, ran);
        QVERIFY(!d.button("play")->isEnabled());
    }

    // A double-click on Make is one Make: the second click, within the
    // platform's interval, does not cancel it. A click after it does.
    void doubleClickIsOneMake()
    {
        WorkingFolder work;
        ft::write_fake_renderer(work.path(), ft::renders(m_movie));
        Dialog d(work.path());
        ModalAnswerer answers;
        d.click("make");
        d.click("make");
        QTRY_VERIFY_WITH_TIMEOUT(!d.dialog.isMaking(), 60000);
        QVERIFY(d.preview()->isOpen());
        QVERIFY(d.button("play")->isEnabled());
        QCOMPARE(answers.messages, QStringList());
        QVERIFY(!d.get<QLabel>("out_of_date_note")->isVisible());
    }

    // While a movie is made the note says so, below the title of the movie
    // shown and never over it; after a Cancel it says that no movie was made,
    // and the next Make takes that back.
    void noteWhileMakingAndAfterCancel()
    {
        WorkingFolder work;
        ft::write_fake_renderer(work.path(), ft::renders(m_movie));
        Dialog d(work.path());
        ModalAnswerer answers;
        d.type("title", QStringLiteral("AB"));
        d.type("width", QStringLiteral("160"));
        d.make();
        QVERIFY(d.preview()->isOpen());
        auto* note = d.get<QLabel>("out_of_date_note");
        auto* busy = d.dialog.findChild<QWidget*>(QStringLiteral("busy"));
        const QRect title = white_rows(d.preview()->frameImage(), d.preview());
        QVERIFY(!title.isEmpty());

        ft::write_fake_renderer(work.path(), slowly(m_movie).toLocal8Bit());
        d.type("title", QStringLiteral("ABC"));
        QVERIFY(note->isVisible());
        d.click("make");
        QVERIFY(d.dialog.isMaking());
        QVERIFY(!note->isVisible());
        d.type("title", QStringLiteral("ABCD"));  // an edit meanwhile brings back no old note
        QVERIFY(!note->isVisible());
        QVERIFY(busy->isVisible());
        QVERIFY(busy->findChild<QLabel*>()->text().contains(QStringLiteral("Making the movie")));
        QVERIFY2(!busy->geometry().intersects(title),
                 qPrintable(QStringLiteral("busy %1,%2 %3x%4 over the title's rows %5..%6")
                                .arg(busy->x()).arg(busy->y()).arg(busy->width()).arg(busy->height())
                                .arg(title.top()).arg(title.bottom())));

        wait_double_click_interval();
        d.click("make");  // Cancel
        QVERIFY(!d.dialog.isMaking());
        QVERIFY(!busy->isVisible());
        QVERIFY(note->isVisible());
        QVERIFY2(note->text().startsWith(QStringLiteral("Cancelled: the movie was not made.")), qPrintable(note->text()));
        QVERIFY(note->text().contains(QStringLiteral("“AB”, 160 × 120")));  // the movie shown stays
        QCOMPARE(without_mnemonic(d.button("make")->text()), QStringLiteral("Make"));

        ft::write_fake_renderer(work.path(), ft::renders(m_movie));
        d.type("title", QStringLiteral("AB"));
        d.make();
        QVERIFY(!note->isVisible());
        QVERIFY(!note->text().contains(QStringLiteral("Cancelled")));
        QCOMPARE(answers.messages, QStringList());
    }

    // Cancelled before any movie: the empty area says so.
    void cancelBeforeAnyMovie()
    {
        WorkingFolder work;
        ft::write_fake_renderer(work.path(), "sleep 30");
        Dialog d(work.path());
        d.click("make");
        wait_double_click_interval();
        d.click("make");
        QVERIFY(!d.dialog.isMaking());
        auto* note = d.get<QLabel>("out_of_date_note");
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Cancelled: the movie was not made."));
        QVERIFY(!d.button("play")->isEnabled());
    }
};

QTEST_MAIN(MakeFeedbackTest)
#include "make_feedback_test.moc"
