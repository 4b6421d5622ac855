// The movie's looks in the dialog: what Make passes for each choice, the
// colour dialog, the font list, the choices remembered, the preview of a
// transparent background and what Save offers for it.
#include <QColorDialog>
#include <QLabel>
#include <QSettings>
#include <QtTest>

#include "colours.h"
#include "frontend_support.h"
#include "looks_controls.h"
#include "movie_preview.h"
#include "save_dialog.h"
#include "texts.h"
#include "title_dialog.h"

using ft::Dialog;
using ft::ModalAnswerer;
using ft::RECORD_ARGS;
using ft::recorded_args;
using ft::renders;
using ft::WorkingFolder;

namespace {

// Sets the looks' controls as a user would leave them.
void choose(Dialog& d, std::uint32_t text, std::uint32_t background, const QString& font)
{
    d.get<ColourButton>("text_colour")->setColour(text);
    d.get<ColourButton>("background")->setColour(background);
    d.get<FontBox>("font")->setFamily(font);
}

// Answers the colour dialog the next click opens.
void answer_colour_dialog(const std::function<void(QColorDialog&)>& answer)
{
    QTimer::singleShot(0, [answer] {
        QTRY_VERIFY(qobject_cast<QColorDialog*>(QApplication::activeModalWidget()) != nullptr);
        answer(*qobject_cast<QColorDialog*>(QApplication::activeModalWidget()));
    });
}

QStringList family_items(FontBox* box)
{
    QStringList items;
    for (int i = 1; i < box->count(); ++i)
        items << box->itemData(i).toString();
    return items;
}

}  // namespace

class FrontendLooksTest : public ft::DialogTestCase {
    Q_OBJECT

private slots:
    // At its defaults a control adds nothing, so the movie is the one made
    // without it; a transparent background is made on the default one.
    void arguments_data()
    {
        QTest::addColumn<uint>("text");
        QTest::addColumn<uint>("background");
        QTest::addColumn<QString>("font");
        QTest::addColumn<QList<QByteArray>>("added");
        QTest::newRow("defaults") << 0xFFFFFFu << 0x000000u << QString() << QList<QByteArray>{};
        QTest::newRow("text colour") << 0xFF0000u << 0x000000u << QString()
                                     << QList<QByteArray>{"--text-colour", "#ff0000"};
        QTest::newRow("background") << 0xFFFFFFu << 0x000080u << QString()
                                    << QList<QByteArray>{"--background", "#000080"};
        QTest::newRow("transparent") << 0xFFFFFFu << uint(TRANSPARENT_BACKGROUND) << QString() << QList<QByteArray>{};
        QTest::newRow("transparent, black text")
            << 0x000000u << uint(TRANSPARENT_BACKGROUND) << QString() << QList<QByteArray>{"--text-colour", "#000000"};
        QTest::newRow("font") << 0xFFFFFFu << 0x000000u << "IPAGothic" << QList<QByteArray>{"--font", "IPAGothic"};
        // What a fontconfig pattern reads as its own is escaped.
        QTest::newRow("font named with pattern characters")
            << 0xFFFFFFu << 0x000000u << "A-B:C,D\\E" << QList<QByteArray>{"--font", "A\\-B\\:C\\,D\\\\E"};
        QTest::newRow("all") << 0x123456u << 0xFEDCBAu << "Noto Sans CJK JP"
                             << QList<QByteArray>{"--text-colour", "#123456", "--background",
                                                  "#fedcba",       "--font",  "Noto Sans CJK JP"};
    }
    void arguments()
    {
        QFETCH(uint, text);
        QFETCH(uint, background);
        QFETCH(QString, font);
        QFETCH(QList<QByteArray>, added);
        WorkingFolder work;
        ft::write_fake_renderer(work.path(), RECORD_ARGS);
        Dialog d(work.path());
        ModalAnswerer answers;
        choose(d, text, background, font);
        d.type("title", QStringLiteral("AB"));
        d.make();
        QCOMPARE(recorded_args(), (QList<QByteArray>{"-o", "temp.avi", "-u", "AB", "-s", "640x480"} + added));
    }

    // Through the renderer itself: the movie in the colours chosen, and a
    // family it cannot find named in the user's words.
    void withTheRenderer()
    {
        WorkingFolder work;
        Dialog d(QStringLiteral(KAVRO_BIN_DIR));
        ModalAnswerer answers;
        d.type("width", QStringLiteral("160"));
        choose(d, 0xFFD700, 0x000080, QStringLiteral("IPAGothic"));
        d.make();
        QCOMPARE(answers.messages, QStringList());
        QCOMPARE(d.preview()->frameImage().color(0), qRgb(0, 0, 0x80));
        QCOMPARE(d.preview()->frameImage().color(1), qRgb(0xFF, 0xD7, 0));
        choose(d, 0xFFD700, 0x000080, QStringLiteral("No Such Family Kavro"));
        d.make();
        QCOMPARE(answers.messages.size(), 1);
        QVERIFY2(answers.messages.first().startsWith(
                     QString("フォント No Such Family Kavro はインストールされていないか、使えません。")),
                 qPrintable(answers.messages.first()));
    }

    // The swatches open the colour dialog; the background's offers
    // "Transparent" too; Cancel changes nothing.
    void colourDialog()
    {
        WorkingFolder work;
        Dialog d(work.path());
        auto* text = d.get<ColourButton>("text_colour");
        auto* background = d.get<ColourButton>("background");
        answer_colour_dialog([](QColorDialog& dialog) {
            dialog.setCurrentColor(QColor(0x12, 0x34, 0x56));
            dialog.accept();
        });
        QTest::mouseClick(text, Qt::LeftButton);
        QCOMPARE(text->colour(), 0x123456u);
        QVERIFY(d.dialog.looks().colours.text == 0x123456u);
        answer_colour_dialog([](QColorDialog& dialog) {
            QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("transparent")), nullptr);
            dialog.reject();
        });
        QTest::mouseClick(text, Qt::LeftButton);
        QCOMPARE(text->colour(), 0x123456u);
        answer_colour_dialog([](QColorDialog& dialog) {
            auto* none = dialog.findChild<QPushButton*>(QStringLiteral("transparent"));
            QVERIFY(none != nullptr);
            QCOMPARE(none->text(), QString("透明(&T)"));
            none->click();
        });
        QTest::mouseClick(background, Qt::LeftButton);
        QCOMPARE(background->colour(), TRANSPARENT_BACKGROUND);
        QVERIFY(d.dialog.looks().transparent());
        answer_colour_dialog([](QColorDialog& dialog) {
            dialog.setCurrentColor(QColor(0, 0, 0x80));
            dialog.accept();
        });
        QTest::mouseClick(background, Qt::LeftButton);
        QCOMPARE(background->colour(), 0x000080u);
    }

    // The usual font first; then the families the renderer finds by name
    // that can draw the title; the one chosen stays whatever it draws.
    void fontList()
    {
        WorkingFolder work;
        Dialog d(work.path());
        auto* box = d.get<FontBox>("font");
        QTRY_VERIFY(box->knowsFamilies());
        QCOMPARE(box->itemText(0), QString("標準のフォント"));
        QCOMPARE(box->itemData(0).toString(), QString());
        QCOMPARE(box->currentIndex(), 0);
        d.type("title", QStringLiteral("カヴロ"));
        QVERIFY(family_items(box).contains("IPAGothic"));
        QVERIFY(!family_items(box).contains("DejaVu Sans"));
        d.type("title", QStringLiteral("AB"));
        QVERIFY(family_items(box).contains("IPAGothic"));
        QVERIFY(family_items(box).contains("DejaVu Sans"));
        box->setCurrentIndex(box->findData(QStringLiteral("DejaVu Sans")));
        d.type("title", QStringLiteral("カヴロ"));
        QCOMPARE(box->currentData().toString(), QString("DejaVu Sans"));
        // Qt's families that fontconfig's pattern would not find as named.
        for (const QString& family : family_items(box))
            QVERIFY2(!family.contains('['), qPrintable(family));
    }

    // Each choice is remembered with the title at Close and restored at
    // the next start, as the renderer's options name the colours.
    void rememberedAndRestored_data()
    {
        QTest::addColumn<uint>("text");
        QTest::addColumn<uint>("background");
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("stored_background");
        QTest::newRow("defaults") << 0xFFFFFFu << 0x000000u << QString() << "#000000";
        QTest::newRow("colours and a font") << 0xFFD700u << 0x000080u << "IPAGothic"
                                            << "#000080";
        QTest::newRow("transparent") << 0xFF0000u << uint(TRANSPARENT_BACKGROUND) << QString() << "transparent";
    }
    void rememberedAndRestored()
    {
        QFETCH(uint, text);
        QFETCH(uint, background);
        QFETCH(QString, font);
        QFETCH(QString, stored_background);
        WorkingFolder work;
        {
            Dialog d(work.path());
            choose(d, text, background, font);
            d.dialog.close();
        }
        QCOMPARE(QSettings().value("movie/background").toString(), stored_background);
        Dialog again(work.path());
        QCOMPARE(again.dialog.looks().colours.text, text);
        QCOMPARE(again.dialog.looks().colours.background, background);
        QCOMPARE(again.dialog.looks().font, font);
        QTRY_VERIFY(again.get<FontBox>("font")->knowsFamilies());
        QCOMPARE(again.dialog.looks().font, font);
        QCOMPARE(again.get<QLabel>("out_of_date_note")->text(), QString());
    }

    // A font that has gone falls back to the usual one, with a word in the
    // note; values no longer readable are the defaults.
    void fontGoneAndUnreadable()
    {
        QSettings settings;
        settings.setValue("movie/font", "No Such Family Kavro");
        settings.setValue("movie/text_colour", "not a colour");
        settings.setValue("movie/background", "#12345");
        WorkingFolder work;
        Dialog d(work.path());
        QCOMPARE(d.dialog.looks().colours.text, DEFAULT_COLOURS.text);
        QCOMPARE(d.dialog.looks().colours.background, DEFAULT_COLOURS.background);
        QTRY_VERIFY(d.get<FontBox>("font")->knowsFamilies());
        QCOMPARE(d.dialog.looks().font, QString());
        QTRY_COMPARE(d.get<QLabel>("out_of_date_note")->text(),
                     QString("フォント No Such Family Kavro が見つからなくなったため、標準のフォントを使います。"));
    }

    // A transparent background's pixels show as a checkerboard, the text's
    // in its colour; an opaque one as it is.
    void checkerboard_data()
    {
        QTest::addColumn<bool>("transparent");
        QTest::newRow("opaque") << false;
        QTest::newRow("transparent") << true;
    }
    void checkerboard()
    {
        QFETCH(bool, transparent);
        WorkingFolder work;
        ft::write_fake_renderer(work.path(), renders(m_movie));
        Dialog d(work.path());
        ModalAnswerer answers;
        if (transparent)
            choose(d, DEFAULT_COLOURS.text, TRANSPARENT_BACKGROUND, QString());
        d.make();
        QCOMPARE(answers.messages, QStringList());
        MoviePreview* preview = d.preview();
        QCOMPARE(preview->hasTransparentBackground(), transparent);
        QCOMPARE(preview->size(), QSize(160, 120));
        const QImage shown = preview->grab().toImage();
        const QImage& frame = preview->frameImage();
        int text_pixels = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const bool text = frame.pixelIndex(x, y) % 2 == 1;
                text_pixels += text;
                const QRgb square = (x / CHECKER_SQUARE + y / CHECKER_SQUARE) % 2 == 0 ? CHECKER_LIGHT : CHECKER_DARK;
                const QRgb expected = text ? qRgb(255, 255, 255) : transparent ? square : qRgb(0, 0, 0);
                if (shown.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(shown.pixel(x, y), 8, 16)));
            }
        QVERIFY(text_pixels > 0);
    }

    // A look changed after Make dims the preview under a note of its own;
    // changed back, the movie on show is what the controls ask for again.
    void outOfDateByLooks()
    {
        WorkingFolder work;
        ft::write_fake_renderer(work.path(), renders(m_movie));
        Dialog d(work.path());
        ModalAnswerer answers;
        d.make();
        QVERIFY(!d.dialog.isOutOfDate());
        d.get<ColourButton>("text_colour")->setColour(0xFF0000);
        emit d.get<ColourButton>("text_colour")->colourChanged(0xFF0000);
        QVERIFY(d.dialog.isOutOfDate());
        QVERIFY(d.preview()->isDimmed());
        QVERIFY2(d.dialog.outOfDateNote().startsWith(QString("色かフォントが変わりました。")),
                 qPrintable(d.dialog.outOfDateNote()));
        d.type("title", QStringLiteral("XY"));
        QVERIFY2(d.dialog.outOfDateNote().startsWith(QString("文字か大きさが変わりました。")),
                 qPrintable(d.dialog.outOfDateNote()));
        d.type("title", QStringLiteral("カヴロの敵はカヴロ"));
        d.get<ColourButton>("text_colour")->setColour(DEFAULT_COLOURS.text);
        emit d.get<ColourButton>("text_colour")->colourChanged(DEFAULT_COLOURS.text);
        QVERIFY(!d.dialog.isOutOfDate());
    }

    // Save offers the formats made from the movie; for a transparent one
    // only those that keep it transparent (with none, Save is off).
    void saveTypes_data()
    {
        QTest::addColumn<bool>("transparent");
        QTest::newRow("opaque") << false;
        QTest::newRow("transparent") << true;
    }
    void saveTypes()
    {
        QFETCH(bool, transparent);
        WorkingFolder work;
        ft::write_fake_renderer(work.path(), renders(m_movie));
        Dialog d(work.path());
        ModalAnswerer answers;
        if (transparent)
            choose(d, DEFAULT_COLOURS.text, TRANSPARENT_BACKGROUND, QString());
        d.make();
        QStringList expected;
        for (const OutputFormat& f : OUTPUT_FORMATS)
            if (made_from_a_movie(f) && (!transparent || f.alpha))
                expected << format_filter(f);
        QCOMPARE(d.button("save")->isEnabled(), !expected.isEmpty());
        if (expected.isEmpty())
            return;
        QStringList offered;
        answers.on_file_dialog = [&](QFileDialog& dialog) {
            offered = dialog.nameFilters();
            dialog.reject();
        };
        d.click("save");
        QTRY_COMPARE(answers.file_dialogs, 1);
        QTRY_VERIFY(!offered.isEmpty());
        QCOMPARE(offered.last(), QString("すべてのファイル (*)"));
        offered.removeLast();
        QCOMPARE(offered, expected);
    }
};

Q_DECLARE_METATYPE(QList<QByteArray>)

QTEST_MAIN(FrontendLooksTest)
#include "frontend_looks_test.moc"
