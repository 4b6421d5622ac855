// The dialog driven as a user drives it, on the offscreen platform: Save, and
// what it saves with two windows in one folder or a preview out of date.
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QSettings>
#include <unistd.h>
#include <QtTest>

#include "contract.h"
#include "dialog_text.h"
#include "frontend_support.h"
#include "movie_drag.h"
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

class FrontendTest : public ft::DialogTestCase {
    Q_OBJECT

private slots:
    // Two windows in one folder, each with its own movie: what one shows,
    // plays and saves is its own, whatever the other makes, and a failed
    // Make keeps the movie on show.
    void twoWindowsInOneFolder_data()
    {
        QTest::addColumn<bool>("real");
        QTest::newRow("a renderer that renames its movie into place") << false;
        QTest::newRow("the real renderer") << true;
    }
    void twoWindowsInOneFolder()
    {
        QFETCH(bool, real);
        WorkingFolder work;
        if (real) {
            // The preview's guarantee rests on the renderer writing a new
            // file: one that rewrites temp.avi in place changes the open movie.
            ft::write_all(QStringLiteral("temp.avi"), "old");
            QVERIFY(::link("temp.avi", "held") == 0);
            QCOMPARE(run_renderer_program(KAVRO_BIN_DIR, {"-o", "temp.avi", "-u", "A", "-s", "160x120"}).exit_code, 0);
            const bool replaces = ft::read_all(QStringLiteral("held")) == "old";
            QFile::remove(QStringLiteral("held"));
            QFile::remove(QStringLiteral("temp.avi"));
            if (!replaces)
                QSKIP("this kavroavi2 rewrites its output in place");
        }
        QTemporaryDir own_a, own_b, saved;
        ft::write_fake_renderer(own_a.path(), renders(m_movie));
        ft::write_fake_renderer(own_b.path(), renders(m_movie2));
        Dialog a(real ? QStringLiteral(KAVRO_BIN_DIR) : own_a.path());
        Dialog b(real ? QStringLiteral(KAVRO_BIN_DIR) : own_b.path());
        ModalAnswerer answers;
        a.type("title", QStringLiteral("AB"));
        a.type("width", QStringLiteral("160"));
        b.type("title", QStringLiteral("XYZ"));
        b.type("width", QStringLiteral("200"));
        a.make();
        const QString a_movie = saved.filePath(QStringLiteral("a-made.avi"));
        const QString b_movie = saved.filePath(QStringLiteral("b-made.avi"));
        QVERIFY(QFile::copy(QStringLiteral("temp.avi"), a_movie));
        const QImage a_still = a.preview()->frameImage();
        b.make();
        QVERIFY(QFile::copy(QStringLiteral("temp.avi"), b_movie));
        QVERIFY(ft::read_all(a_movie) != ft::read_all(b_movie));
        QCOMPARE(a.preview()->movieSize(), QSize(160, 120));
        QVERIFY(a.preview()->showFrame(6));
        MoviePreview reference(nullptr);
        QVERIFY(reference.openMovie(a_movie));
        QVERIFY(reference.showFrame(6));
        QCOMPARE(a.preview()->frameImage(), reference.frameImage());

        QTemporaryDir failing;
        ft::write_fake_renderer(failing.path(), "echo 'Error:output file cannot write'; exit 1");
        a.dialog.setProgramFolder(failing.path());
        a.make();
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(a.preview()->frameImage(), a_still);
        QVERIFY(a.button("save")->isEnabled());

        for (Dialog* d : {&a, &b}) {
            const QString target = saved.filePath(d == &a ? QStringLiteral("a.avi") : QStringLiteral("b.avi"));
            answers.on_file_dialog = [&](QFileDialog& dialog) {
                dialog.setDirectory(saved.path());
                dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(target).fileName());
                static_cast<QDialog&>(dialog).accept();
            };
            d->click("save");
            QTRY_VERIFY(QFile::exists(target));
        }
        QCOMPARE(ft::read_all(saved.filePath(QStringLiteral("a.avi"))), ft::read_all(a_movie));
        QCOMPARE(ft::read_all(saved.filePath(QStringLiteral("b.avi"))), ft::read_all(b_movie));
    }

    // Save: the dialog's proposal, Cancel, a copy, an overwrite, a failure.
    void save_data()
    {
        QTest::addColumn<QString>("answer");  // cancel, new, overwrite, lost, unwritable, no folder
        QTest::newRow("cancel copies nothing") << "cancel";
        QTest::newRow("copy to a new file") << "new";
        QTest::newRow("replace an existing file") << "overwrite";
        QTest::newRow("temp.avi gone since the Make: the movie shown is saved") << "lost";
        QTest::newRow("a failed copy is reported") << "unwritable";
        QTest::newRow("a missing folder is refused before the dialog closes") << "no folder";
    }
    void save()
    {
        QFETCH(QString, answer);
        WorkingFolder work;
        QTemporaryDir target_dir;
        const QString target = target_dir.filePath(QStringLiteral("mine.avi"));
        if (answer == QLatin1String("overwrite"))
            ft::write_all(target, "old movie");
        QTemporaryDir own;
        ft::write_fake_renderer(own.path(), renders(m_movie));
        Dialog d(own.path());
        ModalAnswerer answers;
        d.make();
        QVERIFY(d.button("save")->isEnabled());
        if (answer == QLatin1String("lost"))
            QFile::remove(QStringLiteral("temp.avi"));

        bool stayed_open = false;
        QString proposed;  // the file the dialog offered, in the folder it opened in
        QStringList offered_folder;
        const QByteArray shown_movie = ft::read_all(QStringLiteral("temp.avi"));
        // Nothing of the Save is left to cover its message.
        int progress_windows = 0;
        answers.on_message_box = [&](QMessageBox&) {
            progress_windows += d.dialog.findChildren<QProgressDialog*>().size();
        };
        answers.on_file_dialog = [&](QFileDialog& dialog) {
            // A failed check returns early: the dialog must not stay open.
            auto cancel = qScopeGuard([&] { dialog.reject(); });
            QVERIFY(!dialog.testOption(QFileDialog::DontUseNativeDialog));  // the desktop's own where there is one
            QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dialog.defaultSuffix(), QString("avi"));
            QCOMPARE(dialog.nameFilters(), QStringList({"AVI ファイル (*.avi)", "MP4 ファイル (*.mp4)", "WebM ファイル (*.webm)", "GIF ファイル (*.gif)", "MOV ファイル (*.mov)", "すべてのファイル (*)"}));
            QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
            // Named after the movie's title, in the user's videos (or home) folder.
            QCOMPARE(QFileInfo(dialog.selectedFiles().value(0)).fileName(), QString("カヴロの敵はカヴロ.avi"));
            const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
            QCOMPARE(dialog.directory().absolutePath(), QFileInfo(videos).isDir() ? videos : QDir::homePath());
            proposed = dialog.selectedFiles().value(0);
            offered_folder = dialog.directory().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            // The user wanders off to another folder before answering.
            QDir::setCurrent(target_dir.path());
            if (answer == QLatin1String("cancel"))
                return;
            dialog.setDirectory(answer == QLatin1String("unwritable") ? QStringLiteral("/proc/self") : target_dir.path());
            // Typed over the proposal, as a user does; the suffix is added.
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name != nullptr);
            name->setText(answer == QLatin1String("no folder") ? QStringLiteral("missing/mine") : QStringLiteral("mine"));
            static_cast<QDialog&>(dialog).accept();  // QFileDialog::accept, as its Save button does
            stayed_open = dialog.isVisible();
            if (!stayed_open)
                cancel.dismiss();
        };
        // Only a saved movie is dragged out of the preview.
        auto* drag = d.dialog.findChild<MovieDrag*>();
        QVERIFY(drag != nullptr && drag->file().isEmpty());
        d.click("save");
        QTRY_COMPARE(answers.file_dialogs, 1);
        QCOMPARE(QDir::currentPath(), QDir(work.path()).absolutePath());
        const bool saved = answer == QLatin1String("new") || answer == QLatin1String("overwrite") || answer == QLatin1String("lost");
        QCOMPARE(QFileInfo(drag->file()).absoluteFilePath(), saved ? QFileInfo(target).absoluteFilePath() : QString());
        if (answer == QLatin1String("cancel")) {
            // Nothing written anywhere, nothing said, nothing remembered.
            QCOMPARE(QDir(target_dir.path()).entryList(QDir::Files), QStringList());
            QVERIFY(!proposed.isEmpty());
            QVERIFY2(!QFile::exists(proposed), qPrintable(proposed));
            QCOMPARE(QFileInfo(proposed).dir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), offered_folder);
            QCOMPARE(answers.messages, QStringList());
            QVERIFY(!QSettings().contains(QStringLiteral("save/folder")));
            QCOMPARE(ft::read_all(QStringLiteral("temp.avi")), shown_movie);
            QVERIFY(d.preview()->isOpen());
        } else if (answer == QLatin1String("unwritable")) {
            QCOMPARE(answers.messages.size(), 1);
            QVERIFY(answers.messages.first().startsWith(QStringLiteral("ファイルを保存できませんでした。\n/proc/self/mine.avi\n")));
            QCOMPARE(progress_windows, 0);
        } else if (answer == QLatin1String("no folder")) {
            QVERIFY(stayed_open);
            QCOMPARE(answers.messages.size(), 1);
            QVERIFY(answers.messages.first().startsWith(QStringLiteral("保存先のフォルダがありません。")));
            QVERIFY2(answers.messages.first().contains(target_dir.filePath(QStringLiteral("missing"))), qPrintable(answers.messages.first()));
            QCOMPARE(QDir(target_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        } else {
            QCOMPARE(ft::read_all(target), ft::read_all(m_movie));
            // Replacing asks first (answered Yes); a new file asks nothing.
            QCOMPARE(answers.messages.size(), answer == QLatin1String("overwrite") ? 1 : 0);
            // The next Save starts in that folder.
            QCOMPARE(QSettings().value(QStringLiteral("save/folder")).toString(), QFileInfo(target).absolutePath());
            // A new movie is not the saved one.
            d.make();
            QVERIFY(drag->file().isEmpty());
        }
        QVERIFY(d.button("save")->isEnabled());
    }

    // A file provision or Save replaces is replaced whole by a new file, never
    // rewritten in place: whoever holds the old one keeps it intact.
    void copiesReplaceWholeFiles()
    {
        WorkingFolder work;
        ft::write_all(QStringLiteral("target"), "old bytes");
        QVERIFY(::link("target", "held") == 0);                                               // a hard link holds the old file
        QVERIFY(copy_file_replacing(m_movie, QStringLiteral("target")));
        QCOMPARE(ft::read_all(QStringLiteral("target")), ft::read_all(m_movie));
        QCOMPARE(ft::read_all(QStringLiteral("held")), QByteArray("old bytes"));
        // A copy that fails leaves the target as it was.
        QString error;
        QVERIFY(!copy_file_replacing(QStringLiteral("no such file"), QStringLiteral("target"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(ft::read_all(QStringLiteral("target")), ft::read_all(m_movie));
    }

    // Once the fields ask for another movie than the one shown, the preview
    // is dimmed under a note that names the movie shown; Save and Play act on
    // that movie.
    void outOfDatePreview()
    {
        WorkingFolder work;
        QTemporaryDir own, saved;
        ft::write_fake_renderer(own.path(), renders(m_movie));
        Dialog d(own.path());
        ModalAnswerer answers;
        d.type("title", QStringLiteral("AB"));
        d.type("width", QStringLiteral("160"));
        d.make();
        QVERIFY(!d.dialog.isOutOfDate() && !d.preview()->isDimmed());
        auto* note = d.get<QLabel>("out_of_date_note");
        QVERIFY(!note->isVisible());
        d.type("title", QStringLiteral("A/B"));
        QVERIFY(d.dialog.isOutOfDate() && d.preview()->isDimmed() && note->isVisible());
        QVERIFY2(note->text().contains(QStringLiteral("「AB」（160×120）")), qPrintable(note->text()));
        QVERIFY(note->text().contains(QStringLiteral("作成")));
        // Back to what the movie was made from: nothing to say.
        d.type("title", QStringLiteral("AB"));
        QVERIFY(!d.dialog.isOutOfDate() && !note->isVisible());
        d.type("width", QStringLiteral("200"));
        QVERIFY(d.dialog.isOutOfDate() && note->isVisible());
        // The size of the movie shown, not the one the fields ask for now.
        QVERIFY2(note->text().contains(QStringLiteral("「AB」（160×120）")), qPrintable(note->text()));
        QVERIFY(!note->text().contains(QStringLiteral("200")));

        // Save proposes the shown movie's name and saves that movie.
        d.type("title", QStringLiteral("New title"));
        answers.on_file_dialog = [&](QFileDialog& dialog) {
            QCOMPARE(QFileInfo(dialog.selectedFiles().value(0)).fileName(), QString("AB.avi"));
            dialog.setDirectory(saved.path());
            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("AB.avi"));
            static_cast<QDialog&>(dialog).accept();
        };
        d.click("save");
        QTRY_VERIFY(QFile::exists(saved.filePath(QStringLiteral("AB.avi"))));
        QCOMPARE(ft::read_all(saved.filePath(QStringLiteral("AB.avi"))), ft::read_all(m_movie));
        d.click("play");
        QVERIFY(d.preview()->isPlaying());
        QCOMPARE(d.preview()->movieSize(), QSize(160, 120));
        d.click("play");
        // A new Make brings it up to date.
        ft::write_fake_renderer(own.path(), renders(m_movie2));
        d.type("title", QStringLiteral("XYZ"));
        d.make();
        QVERIFY(!d.dialog.isOutOfDate() && !note->isVisible() && !d.preview()->isDimmed());
        QCOMPARE(answers.messages, QStringList());
    }

    // A save that fails says why; what was there stays as it was.
    void saveFailureSaysWhy_data()
    {
        QTest::addColumn<QString>("mount_options");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a full disk") << "size=64k" << "ディスクに空きがありません。";
        QTest::newRow("a read-only disk") << "ro,size=64k" << "ディスクが読み取り専用です。";
    }
    void saveFailureSaysWhy()
    {
        QFETCH(QString, mount_options);
        QFETCH(QString, reason);
        WorkingFolder work;
        QTemporaryDir disk;
        if (geteuid() != 0 || QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", mount_options, "tmpfs", disk.path()}) != 0)
            QSKIP("a small disk of our own needs root");
        auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {disk.path()}); });
        QString error;
        const QString target = disk.filePath(QStringLiteral("mine.avi"));
        QVERIFY(!copy_file_replacing(m_movie, target, &error));
        QCOMPARE(error, reason);
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // A link is followed, never replaced: the file it names gets the movie.
    void saveFollowsLinks()
    {
        WorkingFolder work;
        ft::write_all(QStringLiteral("real.avi"), "old");
        QVERIFY(QFile::link(QStringLiteral("real.avi"), QStringLiteral("link.avi")));
        QVERIFY(copy_file_replacing(m_movie, QStringLiteral("link.avi")));
        QVERIFY(QFileInfo(QStringLiteral("link.avi")).isSymLink());
        QCOMPARE(ft::read_all(QStringLiteral("real.avi")), ft::read_all(m_movie));
    }
};

QTEST_MAIN(FrontendTest)
#include "frontend_test.moc"
