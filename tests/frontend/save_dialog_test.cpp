// Save's file dialog without a window of ours: the name a title gives, the
// file types of every output format, the format a choice asks for.
#include <QtTest>

#include "save_dialog.h"
#include "title_looks.h"
#include "texts.h"
#include "title_app.h"

Q_DECLARE_METATYPE(const OutputFormat*)

class SaveDialogTest : public QObject {
    Q_OBJECT

private slots:
    void fileNameForTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "ABC" << "ABC.avi";
        QTest::newRow("Japanese") << "カヴロの敵はカヴロ" << "カヴロの敵はカヴロ.avi";
        QTest::newRow("slashes") << "a/b\\c" << "a_b_c.avi";
        QTest::newRow("leading dots and dashes") << "..-hidden" << "hidden.avi";
        QTest::newRow("only dots") << "..." << "sample.avi";
        QTest::newRow("spaces and a tab") << "  a \t b " << "a b.avi";
        // No control character reaches a file name: C0, DEL and C1 become "_",
        // line ends and other white space a space.
        QTest::newRow("C0 controls and DEL") << "a\x01" "b\x1b" "[31mc\x7f" << "a_b_[31mc_.avi";
        QTest::newRow("C1 controls") << QString("a") + QChar(0x90) + "b" + QChar(0x9B) << "a_b_.avi";
        QTest::newRow("line ends") << "a\r\nb\nc" << "a b c.avi";
        QTest::newRow("only controls") << "\x01\x02" << "__.avi";
        QTest::newRow("60 kanji fit a file name") << QString(60, QChar(0x6F22)) << QString(60, QChar(0x6F22)) + ".avi";
        QTest::newRow("60 four-byte characters are cut") << QString("\U0001F600").repeated(60) << QString("\U0001F600").repeated(50) + ".avi";
    }
    void fileNameForTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(file_name_for_title(title), name);
        QCOMPARE(file_name_for_title(title, *output_format_named("webm")), name.chopped(3) + "webm");
        QVERIFY(file_name_for_title(title).toUtf8().size() <= 255);
    }

    // The type chosen in the dialog, the name's extension over it.
    void formatChosen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("format_name");
        const QString avi = QStringLiteral("AVI files (*.avi)"), mp4 = QStringLiteral("MP4 files (*.mp4)"),
                      webm = QStringLiteral("WebM files (*.webm)"), all = QStringLiteral("All files (*)");
        QTest::newRow("avi") << "a.avi" << avi << QStringLiteral("avi");
        QTest::newRow("mp4 typed, avi chosen") << "a.mp4" << avi << QStringLiteral("mp4");
        QTest::newRow("WEBM typed, all chosen") << "/x/a.WEBM" << all << QStringLiteral("webm");
        QTest::newRow("avi typed, mp4 chosen") << "a.avi" << mp4 << QStringLiteral("avi");
        QTest::newRow("unknown, avi chosen") << "a.mkv" << avi << QStringLiteral("avi");
        QTest::newRow("gif typed, mp4 chosen") << "a.gif" << mp4 << QStringLiteral("gif");
        QTest::newRow("Mov typed, all chosen") << "a.Mov" << all << QStringLiteral("mov");
        QTest::newRow("unknown, webm chosen") << "a.mkv" << webm << QStringLiteral("webm");
        QTest::newRow("none, mp4 chosen") << "a" << mp4 << QStringLiteral("mp4");
        QTest::newRow("none, all chosen") << "a" << all << QStringLiteral("avi");
    }
    void formatChosen()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, format_name);
        const OutputFormat& format = *output_format_named(qPrintable(format_name));
        QCOMPARE(&save_format(name, filter_suffix(filter)), &format);
    }

    // What Save offers: a format made from the movie, and for a transparent
    // one only a format that carries alpha.
    void offered_data()
    {
        static constexpr OutputFormat ENCODED{"e", "e", "E", true, true, false};
        static constexpr OutputFormat WITH_ALPHA{"a", "a", "A", true, true, true};
        static constexpr OutputFormat OWN{"o", "o", "O", false, false, true};  // only the renderer writes it
        QTest::addColumn<const OutputFormat*>("format");
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<bool>("transparent");
        QTest::newRow("the AVI") << &DEFAULT_OUTPUT_FORMAT << true << false;
        QTest::newRow("encoded") << &ENCODED << true << false;
        QTest::newRow("encoded with alpha") << &WITH_ALPHA << true << true;
        QTest::newRow("the renderer's own") << &OWN << false << false;
    }
    void offered()
    {
        QFETCH(const OutputFormat*, format);
        QFETCH(bool, opaque);
        QFETCH(bool, transparent);
        QCOMPARE(save_offers(*format, false), opaque);
        QCOMPARE(save_offers(*format, true), transparent);
        // The last one used comes first only while it is offered.
        QCOMPARE(first_save_format(format, false) == format, opaque);
        QCOMPARE(first_save_format(format, true) == format, transparent);
    }

    // A transparent movie's types are those that keep it so, the name's
    // extension only when it is one of them.
    void transparentTypes()
    {
        const OutputFormat* first = first_save_format(&DEFAULT_OUTPUT_FORMAT, true);
        if (first == nullptr)
            QSKIP("no format carries a transparent background");
        QVERIFY(first->alpha);
        const QStringList filters = save_filters(*first, true);
        for (const QString& filter : filters.mid(0, filters.size() - 1))
            QVERIFY2(output_format_with_suffix(qPrintable(filter_suffix(filter, true)))->alpha, qPrintable(filter));
        QCOMPARE(filter_suffix(format_filter(DEFAULT_OUTPUT_FORMAT), true), QString());
        QCOMPARE(&save_format(QStringLiteral("a.avi"), QString(), true), first);
    }

    // A name typed with the extension of a format that cannot keep the
    // transparent background is refused (else a WebM would be saved under
    // a .mp4 name); any other name is taken.
    void transparencyKept_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<QString>("refused");
        QTest::newRow("mp4, transparent") << "/x/a.mp4" << true << "mp4";
        QTest::newRow("AVI, transparent") << "a.AVI" << true << "avi";
        QTest::newRow("mp4, opaque") << "a.mp4" << false << "";
        QTest::newRow("webm, transparent") << "a.webm" << true << "";
        QTest::newRow("gif, transparent") << "a.gif" << true << "";
        QTest::newRow("unknown, transparent") << "a.mkv" << true << "";
        QTest::newRow("none, transparent") << "a" << true << "";
    }
    void transparencyKept()
    {
        QFETCH(QString, name);
        QFETCH(bool, transparent);
        QFETCH(QString, refused);
        const OutputFormat* losing = format_losing_transparency(name, transparent);
        QCOMPARE(losing != nullptr ? QString::fromLatin1(losing->name) : QString(), refused);
    }

    // One pattern for every format, in each language; the type last saved as
    // comes first, and the dialog then proposes its suffix.
    void fileTypes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("English, AVI") << "en_US" << "avi"
                                      << QStringList{"AVI files (*.avi)", "MP4 files (*.mp4)", "WebM files (*.webm)",
                                                     "GIF files (*.gif)", "MOV files (*.mov)", "All files (*)"};
        QTest::newRow("English, WebM last") << "en_US" << "webm"
                                            << QStringList{"WebM files (*.webm)", "AVI files (*.avi)",
                                                           "MP4 files (*.mp4)", "GIF files (*.gif)",
                                                           "MOV files (*.mov)", "All files (*)"};
        QTest::newRow("Japanese, MP4 last") << "ja_JP" << "mp4"
                                            << QStringList{"MP4 ファイル (*.mp4)", "AVI ファイル (*.avi)",
                                                           "WebM ファイル (*.webm)", "GIF ファイル (*.gif)",
                                                           "MOV ファイル (*.mov)", "すべてのファイル (*)"};
    }
    void fileTypes()
    {
        QFETCH(QString, language);
        QFETCH(QString, first);
        QFETCH(QStringList, filters);
        const QList<QTranslator*> installed = install_translations(*QCoreApplication::instance(), QLocale(language));
        auto uninstall = qScopeGuard([&] {
            for (QTranslator* t : installed)
                QCoreApplication::removeTranslator(t);
        });
        const OutputFormat& format = *output_format_named(qPrintable(first));
        QCOMPARE(save_filters(format), filters);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral(".cache")));
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        configure_save_dialog(dialog, folder.path(), file_name_for_title(QStringLiteral("AB"), format), format);
        QCOMPARE(dialog.nameFilters(), filters);
        QCOMPARE(dialog.selectedNameFilter(), filters.first());
        QCOMPARE(dialog.defaultSuffix(), first);
        QCOMPARE(QFileInfo(dialog.selectedFiles().value(0)).fileName(), "AB." + first);
        // The programs' hidden folders are not offered.
        QVERIFY(!(dialog.filter() & QDir::Hidden));
    }
};

QTEST_MAIN(SaveDialogTest)
#include "save_dialog_test.moc"
