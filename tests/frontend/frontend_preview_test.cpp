// The preview and the player: frames pixel for pixel, play and stop, the
// sound's place, movies cut short and files that are no such movie.
#include <QtTest>

#include "contract.h"
#include "dialog_text.h"
#include "frontend_support.h"
#include "movie_preview.h"
#include "provision.h"
#include "file_copy.h"
#include "ui_fonts.h"
#include "renderer_process.h"
#include "title_app.h"
#include "texts.h"
#include "title_dialog.h"
#include "working_folder.h"
#include "up_down.h"

using ft::Dialog;
using ft::ModalAnswerer;
using ft::WorkingFolder;
using ft::renders;
using ft::white_pixels;

// Checks movie playback at two levels: MoviePreview and pcm_offset_of_frame driven directly, and
// the preview inside a Dialog after a Make. Qt Test runs the private slots, and a slot ending in
// _data fills the rows that the slot of the same name fetches. Expected pixels come from the AVI's
// own bytes or from an uncut copy of the movie, so the preview is measured against the file. Tests
// that write files first set up a WorkingFolder and then use bare relative names.
class FrontendPreviewTest : public ft::DialogTestCase {
    Q_OBJECT

private slots:
    // The preview shows what the movie holds: frame 6 pixel for pixel.
    void previewShowsTheFramePixels()
    {
        // Declared before the dialog, so it is destroyed after it: the folder outlasts whatever
        // the dialog still holds.
        WorkingFolder work;
        Dialog d(KAVRO_BIN_DIR);
        ModalAnswerer answers;
        // Only the width is typed; the 320 x 240 size checked below shows that the height
        // followed.
        d.type("width", QStringLiteral("320"));
        d.make();
        QVERIFY(d.preview()->isOpen());
        const QByteArray avi = ft::read_all(QStringLiteral("temp.avi"));
        for (int frame : {0, 6}) {
            QVERIFY(d.preview()->showFrame(frame));
            const QImage image = d.preview()->frameImage();
            QCOMPARE(image.size(), QSize(320, 240));
            const QByteArray chunk = ft::frame_chunk(avi, frame);
            // One byte per pixel, 76800 in all, with no row padding because 320 is a multiple of
            // four. This also keeps the indexing below in bounds.
            QCOMPARE(chunk.size(), 320 * 240);
            int white = 0;
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) {
                    // For y = 0 this reads from offset 239 * 320 = 76480, the last row stored.
                    const int stored = static_cast<quint8>(chunk[(239 - y) * 320 + x]);  // bottom row first
                    QCOMPARE(image.pixelIndex(x, y), stored);
                    // The palette alternates: even indices must show black and odd ones white, so
                    // stored % 2 also counts the white pixels.
                    QCOMPARE(image.pixel(x, y), stored % 2 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
                    white += stored % 2;
                }
            // Works both ways: frame 6 must have white pixels and frame 0 must have none.
            QCOMPARE(white > 0, frame == 6);  // frame 6 is the title's second character
        }
        // What is painted is that image.
        const QImage painted = d.preview()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The frame is an indexed image and the grab is not, so both are converted first; QImage's
        // comparison also needs equal sizes, so the widget must match the movie's size.
        QCOMPARE(painted, d.preview()->frameImage().convertToFormat(QImage::Format_RGB32));
    }

    void previewPlaysThrough()
    {
        WorkingFolder work;
        MoviePreview preview(nullptr);
        QVERIFY(preview.openMovie(m_movie));
        QCOMPARE(preview.frameCount(), 32);
        preview.play();
        QVERIFY(preview.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(preview.currentFrame() >= 2, 10000);
        preview.stop();
        const int stopped_at = preview.currentFrame();
        // Long enough for two more frames at 200 ms each, so a timer left running would show.
        QTest::qWait(500);
        QCOMPARE(preview.currentFrame(), stopped_at);
        // Play goes on where it stopped, and to the end; the sound output is let go there.
        preview.play();
        // Read before the event loop runs again, so no tick can have moved the frame: play()
        // itself must not rewind.
        QCOMPARE(preview.currentFrame(), stopped_at);
        QTRY_VERIFY_WITH_TIMEOUT(!preview.isPlaying(), 10000);
        QCOMPARE(preview.currentFrame(), 31);
        QVERIFY(!preview.hasSoundOutput());
        preview.closeMovie();
        QVERIFY(!preview.isOpen());
        QVERIFY(preview.frameImage().isNull());
    }

    // Where the sound starts when play resumes at a frame: on a whole sample
    // frame, at the frame's time.
    void soundOffsetOfFrame_data()
    {
        QTest::addColumn<int>("us_per_frame");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("frame");
        QTest::addColumn<qint64>("offset");
        QTest::newRow("title movie, frame 0") << 200000 << 11025 << 1 << 16 << 0 << qint64(0);
        QTest::newRow("title movie, frame 7") << 200000 << 11025 << 1 << 16 << 7 << qint64(7 * 4410);
        QTest::newRow("8-bit stereo") << 200000 << 11025 << 2 << 8 << 3 << qint64(3 * 2205 * 2);
        // 33367 us at 44100 Hz is 1471.48 sample frames. The fraction is dropped before
        // multiplying by 4 bytes, otherwise the offset could fall inside a sample.
        QTest::newRow("a frame between samples") << 33367 << 44100 << 2 << 16 << 1 << qint64(1471 * 4);
        // -1 becomes 4294967295 us in the unsigned field. Multiplying by rate and frame before
        // dividing gives about 8.2e19, more than 64 bits hold, while the result itself fits in a
        // qint64.
        QTest::newRow("hostile header does not overflow") << -1 << 192000 << 2 << 16 << 100000 << qint64(329853488256000);
    }
    void soundOffsetOfFrame()
    {
        QFETCH(int, us_per_frame);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(int, frame);
        QFETCH(qint64, offset);
        AviMovieInfo movie;
        movie.micro_sec_per_frame = static_cast<std::uint32_t>(us_per_frame);
        movie.samples_per_sec = static_cast<std::uint32_t>(rate);
        movie.channels = static_cast<std::uint16_t>(channels);
        movie.bits_per_sample = static_cast<std::uint16_t>(bits);
        QCOMPARE(pcm_offset_of_frame(movie, frame), offset);
    }

    // Files that are not such a movie show nothing.
    void previewRefusesOtherFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // WAVE and AVI are both RIFF files, so the leading RIFF tag alone cannot tell them apart.
        QByteArray movie = ft::read_all(QStringLiteral(KAVRO_DATA_DIR "/kavro5.wav"));
        QTest::newRow("a WAVE file") << movie;
        QTest::newRow("text") << QByteArray("movie");
        QTest::newRow("empty") << QByteArray();
        // A marker, not content: the test body writes no file for it, so the path does not exist.
        QTest::newRow("missing") << QByteArray("<missing>");
    }
    void previewRefusesOtherFiles()
    {
        QFETCH(QByteArray, bytes);
        WorkingFolder work;
        if (bytes != "<missing>")
            ft::write_all(QStringLiteral("x.avi"), bytes);
        MoviePreview preview(nullptr);
        // A good movie is opened first, so the checks below also prove that a refused file leaves
        // nothing of the earlier one on show.
        QVERIFY(preview.openMovie(m_movie));
        QVERIFY(!preview.openMovie(QStringLiteral("x.avi")));
        QVERIFY(!preview.isOpen());
        QVERIFY(preview.frameImage().isNull());
        preview.play();
        QVERIFY(!preview.isPlaying());
    }

    // A movie cut short shows every frame that is wholly there as it was
    // made, and opens as soon as its first frame is there.
    void previewTruncatedMovie()
    {
        WorkingFolder work;
        const QByteArray movie = ft::read_all(m_movie);
        MoviePreview whole(nullptr);
        QVERIFY(whole.openMovie(m_movie));
        QList<QImage> frames;
        QList<qsizetype> ends;
        for (int i = 0; i < whole.frameCount(); ++i) {
            QVERIFY(whole.showFrame(i));
            frames << whole.frameImage();
            const auto [at, size] = ft::frame_chunk_span(movie, i);
            QVERIFY(at > 0);
            // The offset just past frame i's data, so a cut at exactly this size still holds the
            // whole frame.
            ends << at + size;
        }
        MoviePreview preview(nullptr);
        // Cuts start at 0 bytes and stop short of the full size. The step is an integer division,
        // so a movie under 97 bytes would make it zero and the loop endless.
        for (qsizetype size = 0; size < movie.size(); size += movie.size() / 97) {
            ft::write_all(QStringLiteral("cut.avi"), movie.left(size));
            // Used below as an index limit too, which relies on the frames lying in the file in
            // playing order.
            const int complete = static_cast<int>(std::count_if(ends.begin(), ends.end(), [&](qsizetype end) { return end <= size; }));
            const bool opened = preview.openMovie(QStringLiteral("cut.avi"));
            // One-way check: with no complete frame, opening and refusing are both accepted.
            QVERIFY2(opened || complete == 0, qPrintable(QString::number(size)));
            if (!opened)
                continue;
            QVERIFY(preview.frameCount() >= complete && preview.frameCount() <= frames.size());
            for (int i = 0; i < preview.frameCount(); ++i) {
                QVERIFY(preview.showFrame(i));
                // Frames past the complete ones may be counted and must still be showable, but
                // their pixels are left unchecked.
                if (i < complete)
                    QCOMPARE(preview.frameImage(), frames[i]);
            }
        }
    }

    // Play while playing stops; at the stop and at the end the still of the
    // whole title comes back, and the next Play starts from the beginning.
    void playStopsAndTheTitleComesBack_data()
    {
        QTest::addColumn<bool>("stop_early");
        QTest::newRow("stopped with Play") << true;
        QTest::newRow("played to the end") << false;
    }
    void playStopsAndTheTitleComesBack()
    {
        QFETCH(bool, stop_early);
        WorkingFolder work;
        QTemporaryDir own;
        ft::write_fake_renderer(own.path(), renders(m_movie));
        Dialog d(own.path());
        ModalAnswerer answers;
        d.make();
        // The frame Make leaves on show; both ways of ending playback must return to it.
        const int still = d.preview()->currentFrame();
        QVERIFY(white_pixels(d.preview()->frameImage()) > 0);
        d.click("play");
        QVERIFY(d.preview()->isPlaying());
        QCOMPARE(without_mnemonic(d.button("play")->text()), QString("停止"));
        if (stop_early) {
            // Waits until playback has moved on, so that the second click interrupts a movie
            // really under way.
            QTRY_VERIFY(d.preview()->currentFrame() >= 1);
            d.click("play");
            QVERIFY(!d.preview()->isPlaying());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!d.preview()->isPlaying(), 20000);
        }
        QCOMPARE(d.preview()->currentFrame(), still);
        QCOMPARE(without_mnemonic(d.button("play")->text()), QString("再生"));
        d.click("play");
        // Below 5 rather than exactly 0, which leaves room for the first frames to pass.
        QVERIFY(d.preview()->currentFrame() < 5);
        d.preview()->stop();
    }
};

// The preview is a widget, so this needs the main with a GUI application; the .moc include follows
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(FrontendPreviewTest)
#include "frontend_preview_test.moc"
