// The dialog's view: its fields and spinners, layout and keys, the limits
// and refusals of what is typed, its texts and languages, its smallest size.
#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QTranslator>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSet>
#include <QtTest>
#include <cstring>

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

// Drives the title dialog's window through simulated typing, keys and clicks and compares what its
// fields, labels and messages then show. A slot whose name ends in _data fills a table, and the
// slot of the same name without that ending runs once per row and reads the columns by name with
// QFETCH. Most tests set up a WorkingFolder, then a Dialog, and also a ModalAnswerer where a
// message or file dialog is expected. Translators and the default locale belong to the whole
// process, so tests that change them restore them in scope guards, which also run when a failed
// check returns early.
class FrontendViewTest : public ft::DialogTestCase {
    Q_OBJECT

private slots:
    // The expected numbers follow a 4:3 frame in whole numbers, dividing before multiplying:
    // height = width / 4 * 3 and width = height / 3 * 4. Height 487 gives 162 * 4 = 648, where
    // multiplying first would give 649. Width -7 gives -1 * 3 = -3, since integer division drops
    // the fraction towards zero.
    void coupling_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("width 320") << "width" << "320" << 320 << 240;
        // The order of edits decides the result: 320 first gives 240, then typing height 300
        // recomputes the width as 100 * 4 = 400. The next row types the same numbers the other way
        // round and ends at 320 x 240.
        QTest::newRow("width 320, then height 300") << "width,height" << "320,300" << 400 << 300;
        QTest::newRow("height 300, then width 320") << "height,width" << "300,320" << 320 << 240;
        QTest::newRow("height 487") << "height" << "487" << 648 << 487;
        QTest::newRow("width 161") << "width" << "161" << 161 << 120;
        QTest::newRow("width 641") << "width" << "641" << 641 << 480;
        QTest::newRow("height 120") << "height" << "120" << 160 << 120;
        QTest::newRow("width cleared") << "width" << "" << 0 << 0;
        QTest::newRow("height cleared") << "height" << "" << 0 << 0;
        QTest::newRow("width -7") << "width" << "-7" << -7 << -3;
        QTest::newRow("height -7") << "height" << "-7" << -8 << -7;
        // Text that is not a whole 32-bit number counts as 0, and so does an empty field; the
        // coupled side then becomes 0 too.
        QTest::newRow("width not a number") << "width" << "32a" << 0 << 0;
        QTest::newRow("width beyond 32 bits") << "width" << "99999999999" << 0 << 0;
        // The coupled width would be 715827882 * 4 = 2863311528, more than an int holds, so the
        // expected result stops at the largest int instead of wrapping to a negative number.
        QTest::newRow("height 2147483647") << "height" << "2147483647" << 2147483647 << 2147483647;
    }
    void coupling()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(int, width);
        QFETCH(int, height);
        WorkingFolder work;
        Dialog d;
        // Every row starts from the default 640 x 480, so a row that types into one field still
        // has a known value in the other.
        QCOMPARE(d.dialog.frameWidth(), 640);
        QCOMPARE(d.dialog.frameHeight(), 480);
        // A comma separates successive edits. An empty text still splits into one empty entry, so
        // the rows that clear a field perform one edit.
        const QStringList fields = field.split(QLatin1Char(','));
        const QStringList texts = typed.split(QLatin1Char(','));
        for (int i = 0; i < fields.size(); ++i)
            d.type(fields[i].toLatin1().constData(), texts[i]);
        QCOMPARE(d.dialog.frameWidth(), width);
        QCOMPARE(d.dialog.frameHeight(), height);
        // The field edited last keeps what was typed; the other shows the coupled number.
        const QString last = fields.last();
        QCOMPARE(d.field(last.toLatin1().constData())->text(), texts.last());
        // After a cleared width the width field stays empty while the height field shows "0": the
        // edited text is left alone and just the other field is rewritten.
        const char* other = last == QLatin1String("width") ? "height" : "width";
        QCOMPARE(d.field(other)->text(), QString::number(last == QLatin1String("width") ? height : width));
    }

    // Every in-range value of one field gives an in-range value for the other.
    void couplingStaysInRange()
    {
        // The ends meet exactly, 160 with 120 and 640 with 480, and rounding down keeps the values
        // between them inside: width 163 gives 40 * 3 = 120. The reverse does not hold, since
        // width 641 is out of range yet gives height 480.
        for (int w = 160; w <= 640; ++w)
            QVERIFY2(height_for_width(w) >= 120 && height_for_width(w) <= 480, qPrintable(QString::number(w)));
        for (int h = 120; h <= 480; ++h)
            QVERIFY2(width_for_height(h) >= 160 && width_for_height(h) <= 640, qPrintable(QString::number(h)));
    }

    // A step changes the field by one, holds it within 160 to 640 or 120 to 480, and couples the
    // other field as typing does. Down from width 640 gives 639, and 639 / 4 * 3 is 159 * 3 = 477.
    void spinners_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");  // Qt::Key_Up or Key_Down, or 0 for the spinner's up arrow
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("Down in width 640") << "width" << "640" << int(Qt::Key_Down) << "639" << 639 << 477;
        QTest::newRow("Up in width 640 stays") << "width" << "640" << int(Qt::Key_Up) << "640" << 640 << 480;
        QTest::newRow("Down in width 160 stays") << "width" << "160" << int(Qt::Key_Down) << "160" << 160 << 120;
        // A typed value outside the range is brought to the nearest bound by a step, even one that
        // points further out: 700 with Up becomes 640.
        QTest::newRow("Up in width 700 clamps") << "width" << "700" << int(Qt::Key_Up) << "640" << 640 << 480;
        QTest::newRow("Up in height 300") << "height" << "300" << int(Qt::Key_Up) << "301" << 400 << 301;
        QTest::newRow("Down in height 120 stays") << "height" << "120" << int(Qt::Key_Down) << "120" << 160 << 120;
        QTest::newRow("arrow on height 479") << "height" << "479" << 0 << "480" << 640 << 480;
        QTest::newRow("arrow on width 200") << "width" << "200" << 0 << "201" << 201 << 150;
        // An empty field steps from the spinner's own position.
        QTest::newRow("Down in empty width") << "width" << "" << int(Qt::Key_Down) << "639" << 639 << 477;
        // The spinner's own position is still 480, already the upper bound, but the field is
        // empty, so 480 has to be written. That differs from a step at a bound whose number is
        // already on show.
        QTest::newRow("arrow on empty height") << "height" << "" << 0 << "480" << 640 << 480;
    }
    void spinners()
    {
        QFETCH(QString, field);
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, height);
        WorkingFolder work;
        Dialog d;
        const QByteArray name = field.toLatin1();
        d.type(name.constData(), start);
        if (key != 0) {
            QTest::keyClick(d.field(name.constData()), static_cast<Qt::Key>(key));
        } else {
            // The arrow is a child widget of the spinner, found at the middle of its top edge. The
            // click goes to that child because QTest sends mouse events straight to the widget it
            // is given.
            auto* spin = d.get<UpDown>((name + "_spin").constData());
            QTest::mouseClick(spin->childAt(spin->width() / 2, 1), Qt::LeftButton);
        }
        QCOMPARE(d.field(name.constData())->text(), text);
        QCOMPARE(d.dialog.frameWidth(), width);
        QCOMPARE(d.dialog.frameHeight(), height);
    }

    // A step that cannot move the value (at a bound) writes nothing and
    // reports nothing: the size the other field gave stays.
    void spinnerAtABound_data()
    {
        QTest::addColumn<QString>("typed");  // into the width field
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // Width 641 couples to height 480, the spinner's upper bound. Were Up to write 480 again
        // and couple back, the width would turn into 640 and the typed 641 would be lost; with 161
        // and 120 it would turn into 160.
        QTest::newRow("width 641, Up in height 480") << "641" << int(Qt::Key_Up) << 641 << 480;
        QTest::newRow("width 161, Down in height 120") << "161" << int(Qt::Key_Down) << 161 << 120;
    }
    void spinnerAtABound()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(int, width);
        QFETCH(int, height);
        WorkingFolder work;
        Dialog d;
        d.type("width", typed);
        QCOMPARE(d.dialog.frameWidth(), width);
        QCOMPARE(d.dialog.frameHeight(), height);
        const QString shown = d.field("height")->text();
        // The spy starts after the width was typed, so the coupling's own change of the height is
        // not counted.
        QSignalSpy reported(d.field("height"), &QLineEdit::textChanged);
        QTest::keyClick(d.field("height"), static_cast<Qt::Key>(key));
        auto* spin = d.get<UpDown>("height_spin");
        // The same step is tried with the mouse after the key: one pixel inside the top edge for
        // the up arrow, one inside the bottom edge for the down arrow.
        QTest::mouseClick(spin->childAt(spin->width() / 2, key == Qt::Key_Up ? 1 : spin->height() - 2), Qt::LeftButton);
        QCOMPARE(reported.count(), 0);
        QCOMPARE(d.field("height")->text(), shown);
        // Unchanged text in the height field does not prove that nothing was written, as writing
        // the same number leaves it equal. The typed width and the frame size would show a
        // recalculation.
        QCOMPARE(d.field("width")->text(), typed);
        QCOMPARE(d.dialog.frameWidth(), width);
        QCOMPARE(d.dialog.frameHeight(), height);
    }

    // Geometry is compared through mapDialogRect, so the expected rectangles are in dialog units
    // and scale with the font instead of being fixed pixels.
    void layoutAndKeys()
    {
        WorkingFolder work;
        Dialog d;
        QCOMPARE(d.dialog.windowTitle(), QString("カヴロ ビデオメーカー"));
        // At the template's size (the first window may be larger, for the movie at 1:1).
        d.dialog.resize(d.dialog.mapDialogRect(QRect(0, 0, 402, 411)).size());
        // A minimum size above the template's would stop the resize, and the geometry checks below
        // would then compare against the wrong window size.
        QCOMPARE(d.dialog.size(), d.dialog.mapDialogRect(QRect(0, 0, 402, 411)).size());
        QCOMPARE(d.field("title")->geometry(), d.dialog.mapDialogRect(QRect(93, 360, 155, 15)));
        QCOMPARE(d.get<QFrame>("preview_area")->geometry(), d.dialog.mapDialogRect(QRect(5, 5, 390, 321)));
        // A spinner takes the right end of its field.
        const QRect width_template = d.dialog.mapDialogRect(QRect(93, 384, 40, 15));
        const QRect width_field = d.field("width")->geometry();
        const QRect width_spin = d.get<UpDown>("width_spin")->geometry();
        QCOMPARE(width_field.left(), width_template.left());
        QCOMPARE(width_spin.right(), width_template.right());
        // QRect::right() is the last column inside the rectangle, so one more is the column where
        // the spinner must begin: no gap and no overlap.
        QCOMPARE(width_field.right() + 1, width_spin.left());
        QCOMPARE(d.field("title")->text(), QString("カヴロの敵はカヴロ"));
        // Focus can be checked only while the window is active, which the platform may not grant.
        // The whole title is selected either way, so the first key typed replaces it.
        QVERIFY(d.field("title")->hasFocus() || !d.dialog.isActiveWindow());
        QCOMPARE(d.field("title")->selectedText(), d.field("title")->text());

        // Tab order, with Play and Save skipped while disabled.
        QStringList order;
        QWidget* w = d.field("title");
        do {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible())
                order << w->objectName();
            // The focus chain is a ring that also holds labels, hidden and disabled widgets. The
            // walk ends on its return to the title, and the test above filters out what Tab would
            // not stop at.
            w = w->nextInFocusChain();
        } while (w != d.field("title"));
        // The window's reading order: row by row, left to right.
        // The looks' row, over the title's, comes round before the title.
        QCOMPARE(order, QStringList({"title", "width", "height", "make", "close", "help", "text_colour", "background",
                                     "font"}));
        QCOMPARE(d.button("play")->isEnabled(), false);
        QCOMPARE(d.button("save")->isEnabled(), false);
        // Push buttons in a QDialog are autoDefault unless told otherwise, and Enter in a field
        // would then press one of them. Here the window handles Enter itself, so no button may
        // claim it.
        for (const char* b : {"make", "play", "close", "save", "help"})
            QVERIFY(!d.button(b)->autoDefault() && !d.button(b)->isDefault());

        // Labels name their fields; every control has a name a screen reader can say.
        for (const char* name : {"title", "width", "height", "text_colour", "background", "font"})
            QCOMPARE(d.get<QLabel>((QByteArray(name) + "_label").constData())->buddy(), d.get<QWidget>(name));
        QList<QWidget*> controls = d.dialog.findChildren<QWidget*>();
        // Labels are left out because they serve as names for other controls. Of the rest, only an
        // UpDown may lack an accessible name.
        controls.removeIf([](QWidget* w) { return qobject_cast<QLabel*>(w) != nullptr; });
        for (QWidget* w : controls) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
            QVERIFY(accessible != nullptr);
            QVERIFY2(!accessible->text(QAccessible::Name).isEmpty() || qobject_cast<UpDown*>(w) != nullptr,
                     qPrintable(w->objectName() + QLatin1Char(' ') + QLatin1String(w->metaObject()->className())));
        }

        // Close ends the dialog with result 0.
        QSignalSpy finished(&d.dialog, &QDialog::finished);
        d.click("close");
        // wait() counts only signals that arrive after it starts, so the dialog has to finish from
        // the event loop, after the click has returned. Finishing inside the click would fail this
        // check.
        QVERIFY(finished.wait(2000));
        QCOMPARE(finished.first().first().toInt(), 0);
        QVERIFY(!d.dialog.isVisible());
    }

    // The desktop's keys: Enter makes (or presses the focused button),
    // Ctrl+S saves, Alt and a label's letter goes to its field, Escape
    // cancels a Make; Ctrl+Q, Ctrl+W and Escape close the window.
    void keys_data()
    {
        QTest::addColumn<QKeySequence>("close");
        QTest::newRow("Ctrl+Q") << QKeySequence(Qt::CTRL | Qt::Key_Q);
        QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
        QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
    }
    void keys()
    {
        QFETCH(QKeySequence, close);
        WorkingFolder work;
        QTemporaryDir own;
        // Each run of the renderer appends one line to "ran", so the length of that file tells how
        // many times a Make was started.
        ft::write_fake_renderer(own.path(), "echo x >> ran; " + ft::renders(m_movie));
        Dialog d(own.path());
        QVERIFY(QTest::qWaitForWindowActive(&d.dialog));
        ModalAnswerer answers;
        QTest::keyClick(d.field("title"), Qt::Key_Return);
        // Not making is also the state before a Make begins, so an open preview is needed as well
        // to show that the first movie is finished.
        QTRY_VERIFY_WITH_TIMEOUT(!d.dialog.isMaking() && d.preview()->isOpen(), 60000);
        QCOMPARE(ft::read_all(QStringLiteral("ran")), QByteArray("x\n"));
        QTest::keyClick(&d.dialog, Qt::Key_E, Qt::AltModifier);  // 高さ(&E)
        QVERIFY(d.field("height")->hasFocus());
        QTest::keyClick(d.field("height"), Qt::Key_Enter);
        // The preview is already open from the first Make and proves nothing here. The second line
        // in "ran" shows that the new run has started, and the next wait sees it end.
        QTRY_COMPARE_WITH_TIMEOUT(ft::read_all(QStringLiteral("ran")), QByteArray("x\nx\n"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!d.dialog.isMaking(), 60000);
        QTest::keyClick(d.field("height"), Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(answers.file_dialogs, 1);  // cancelled by the answerer
        // Enter on a focused button presses that button only.
        d.button("play")->setFocus();
        QTest::keyClick(d.button("play"), Qt::Key_Return);
        QTRY_VERIFY(d.preview()->isPlaying());
        // Still two lines: Return on Play must not reach the window's own Enter handling and start
        // a third Make.
        QCOMPARE(ft::read_all(QStringLiteral("ran")), QByteArray("x\nx\n"));
        QVERIFY(d.dialog.isVisible());
        QSignalSpy finished(&d.dialog, &QDialog::finished);
        d.dialog.activateWindow();  // back from the file dialog: the window's keys act where it is active
        QVERIFY(QTest::qWaitForWindowActive(&d.dialog));
        // The keys are sent to the title field rather than the window, so closing has to work
        // while a text field has the focus. No Make is running, so Escape closes instead of
        // cancelling.
        QTest::keySequence(d.field("title"), close);
        QVERIFY(finished.wait(2000));
        QCOMPARE(answers.messages, QStringList());
    }

    // The limit is 60 characters, not 60 UTF-16 units. 59 letters and an emoji are 61 units but 60
    // characters and stay whole; 60 letters and an emoji lose the whole emoji, as half a pair is
    // not a character.
    void titleLimit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        const QString ascii60(60, QLatin1Char('a'));
        const QString kana60(60, QChar(0x30AB));
        const QString smile = QStringLiteral("\U0001F600");  // two UTF-16 units, one character
        QTest::newRow("61 ASCII") << ascii60 + "b" << ascii60;
        QTest::newRow("61 kana") << kana60 + QChar(0x30AB) << kana60;
        QTest::newRow("a pair is one character") << ascii60.left(59) + smile << ascii60.left(59) + smile;
        QTest::newRow("a pair is never split") << ascii60 + smile << ascii60;
        // One line, as the movie draws it: breaks and tabs become spaces.
        QTest::newRow("line breaks, CR and a tab") << "AB\r\nCD\nEF\tG\rH" << "AB  CD EF G H";
        QTest::newRow("Unicode separators") << QString("A") + QChar(0x2028) + "B" + QChar(0x2029) + QChar(0x85)
                                            << "A B  ";
    }
    void titleLimit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        WorkingFolder work;
        Dialog d;
        // Rows with breaks, tabs or Unicode separators skip the typing step and are tested by
        // insertion alone; a plain space does not exclude a row.
        if (std::none_of(typed.begin(), typed.end(), [](QChar c) { return c.isSpace() && c != u' '; })) {
            d.type("title", typed);
            QCOMPARE(d.field("title")->text(), kept);
        }
        // Pasted text is cut the same way.
        d.field("title")->clear();
        d.field("title")->insert(typed);
        QCOMPARE(d.field("title")->text(), kept);
        // The note says so once the field is full.
        auto* note = d.get<QLabel>("out_of_date_note");
        // size() counts UTF-16 units, so the row with the emoji gives 61 and still passes the test
        // for a full field. The shorter rows with breaks stay below 60 and must show no note.
        QCOMPARE(note->isVisibleTo(&d.dialog), kept.size() >= 60);
        QCOMPARE(note->text().contains(QStringLiteral("60 文字まで")), kept.size() >= 60);
    }

    // Before Make, the note tells which characters the movie draws otherwise,
    // and a screen reader hears it.
    void drawnOtherwise_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("none") << "ABC" << QStringList();
        const QString yen = QStringLiteral("動画では、バックスラッシュ（\\）は円記号（¥）で表示されます。");
        const QString overline = QStringLiteral("動画では、チルダ（~）はオーバーライン（‾）で表示されます。");
        QTest::newRow("a backslash") << "C:\\temp" << QStringList{yen};
        // One line per kind of character, however often it occurs, in a fixed order: the title
        // begins with a tilde, yet the backslash line comes first.
        QTest::newRow("both") << "~a\\b~" << QStringList{yen, overline};
    }
    void drawnOtherwise()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, lines);
        WorkingFolder work;
        Dialog d;
        d.field("title")->setText(title);
        auto* note = d.get<QLabel>("out_of_date_note");
        QCOMPARE(note->text(), lines.join(QLatin1Char('\n')));
        QCOMPARE(note->isVisibleTo(&d.dialog), !lines.isEmpty());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(note);
        // The accessible name stays the same whatever the note says; the changing text is carried
        // by the description, which is empty when there is nothing to tell.
        QCOMPARE(accessible->text(QAccessible::Name), QString("お知らせ"));
        QCOMPARE(accessible->text(QAccessible::Description), lines.join(QLatin1Char('\n')));
    }

    // Refused input shows its message and starts nothing.
    void refusedInput_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const QString range = QStringLiteral("値の範囲が不正です。");
        const QString title = QStringLiteral("入力された文字が不正です。");
        // The typed number may be in range while the coupled one is not, and the reverse: 487
        // fails on both sides here, and width 159 gives 39 * 3 = 117, below the minimum of 120.
        QTest::newRow("height 487 gives 648 x 487") << "height" << "487" << range;
        QTest::newRow("width 159") << "width" << "159" << range;
        QTest::newRow("width 644") << "width" << "644" << range;
        QTest::newRow("height 119") << "height" << "119" << range;
        QTest::newRow("width cleared") << "width" << "" << range;
        QTest::newRow("negative width") << "width" << "-320" << range;
        QTest::newRow("empty title") << "title" << "" << title;
        // The title field itself accepts this character, as the title limit rows show; the refusal
        // comes at Make, because U+1F600 does not fit in 16 bits.
        QTest::newRow("emoji beyond 16 bits") << "title" << "A\U0001F600" << title;
    }
    void refusedInput()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        WorkingFolder work;
        // This renderer does nothing but leave a file behind, so the absence of "ran" after the
        // Make shows that the refusal came before any process was started.
        ft::write_fake_renderer(work.path(), "touch ran");
        Dialog d(work.path());
        ModalAnswerer answers;
        d.type(field.toLatin1().constData(), typed);
        d.make();
        // The Part's text first, byte for byte; what is wrong follows.
        QCOMPARE(answers.messages.size(), 1);
        // The line break belongs to the comparison: the fixed text must be the complete first
        // line, with the details starting on the next one.
        QVERIFY2(answers.messages.first().startsWith(message + QLatin1Char('\n')), qPrintable(answers.messages.first()));
        QCOMPARE(answers.captions, QStringList{"カヴロ ビデオメーカー"});
        QCOMPARE(answers.icons.value(0), QMessageBox::Warning);
        QVERIFY(!QFile::exists(QStringLiteral("ran")));
        QVERIFY(!d.button("play")->isEnabled());
    }

    // Every line the renderer prints has a kind of its own, so that each
    // gets its own text and none falls back to the general one.
    void everyRendererLineHasItsKind()
    {
        QSet<int> kinds;
        for (const char* message : RENDERER_MESSAGES) {
            // The last character of each table entry is dropped before the lookup. An entry
            // therefore needs at least one character, or the length would wrap to a huge number.
            const std::string line(message, std::strlen(message) - 1);
            const RendererFailure kind = renderer_failure(line);
            QVERIFY2(kind != RendererFailure::unknown, message);
            kinds.insert(static_cast<int>(kind));
        }
        // A set keeps equal values once, so its size matches the table's only if no two messages
        // share a kind.
        QCOMPARE(kinds.size(), static_cast<int>(std::size(RENDERER_MESSAGES)));
        // Lines are matched exactly: with a trailing space this one must count as unknown.
        QCOMPARE(renderer_failure("Error:out of memory "), RendererFailure::unknown);
    }

    // Qt's own dialogs and buttons speak the user's language.
    void qtTranslations()
    {
        QTranslator* japanese = install_qt_translations(*QCoreApplication::instance(), QLocale(QLocale::Japanese, QLocale::Japan));
        QVERIFY(japanese != nullptr);
        // The test owns the translator it was given: it has to be taken out of the application and
        // deleted, or later tests would run with it installed.
        auto remove = qScopeGuard([&] { QCoreApplication::removeTranslator(japanese); delete japanese; });
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("キャンセル"));
    }

    // Japanese for a Japanese locale where a font can draw it; English
    // otherwise, and then Qt's dialogs speak English too.
    void languages_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("japanese_font");
        QTest::addColumn<QString>("range_message");
        QTest::addColumn<QString>("qt_cancel");
        const QString ja = QStringLiteral("値の範囲が不正です。"), en = QStringLiteral("The size is out of range.");
        QTest::newRow("ja_JP") << "ja_JP" << true << ja << "キャンセル";
        QTest::newRow("ja_JP without a Japanese font") << "ja_JP" << false << en << "Cancel";
        QTest::newRow("en_US") << "en_US" << true << en << "Cancel";
        QTest::newRow("C") << "C" << true << en << "Cancel";
        QTest::newRow("de_DE") << "de_DE" << true << en << "Cancel";
    }
    void languages()
    {
        QFETCH(QString, locale);
        QFETCH(bool, japanese_font);
        QFETCH(QString, range_message);
        QFETCH(QString, qt_cancel);
        // Without the Japanese translators the tests otherwise run with.
        QList<QTranslator*> before = QCoreApplication::instance()->findChildren<QTranslator*>();
        // Removing a translator does not delete it. The application still owns these objects, so
        // the pointers in the list stay valid for putting them back.
        for (QTranslator* t : before)
            QCoreApplication::removeTranslator(t);
        QList<QTranslator*> now;
        // Set up before anything is installed and before the dialog exists. Locals are destroyed
        // in reverse order, so the window is gone before its translators are deleted, and an early
        // return restores the Japanese default locale too.
        auto restore = qScopeGuard([&] {
            for (QTranslator* t : now) {
                QCoreApplication::removeTranslator(t);
                delete t;
            }
            for (QTranslator* t : before)
                QCoreApplication::installTranslator(t);
            QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
        });
        // The chosen locale depends on both inputs: ja_JP without a font that can draw it falls
        // back to English, as de_DE does for lack of a translation among the expected languages.
        now = install_translations(*QCoreApplication::instance(), choose_ui_locale(QLocale(locale), japanese_font));
        QCOMPARE(ui_text(texts::BAD_RANGE), range_message);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), qt_cancel);
        const bool japanese = range_message == QStringLiteral("値の範囲が不正です。");
        QCOMPARE(QLocale().language(), japanese ? QLocale::Japanese : QLocale::English);
        // Every text of the window and its messages, captions included, follows.
        WorkingFolder work;
        Dialog d;
        ModalAnswerer answers;
        // Width 100 is below 160, so the Make is refused with one range message, which brings up a
        // translated text and caption without running a renderer.
        d.type("width", QStringLiteral("100"));
        d.make();
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages.first().section(QLatin1Char('\n'), 0, 0), range_message);
        QCOMPARE(answers.captions, QStringList{d.dialog.windowTitle()});
        QCOMPARE(d.dialog.windowTitle(), japanese ? QString("カヴロ ビデオメーカー") : QString("Kavro Video Maker"));
    }

    // At the smallest size every control is whole and apart from the others;
    // grown, the preview area takes the room and the controls keep their order.
    void minimumSize_data()
    {
        QTest::addColumn<bool>("japanese");
        QTest::newRow("Japanese") << true;
        QTest::newRow("English") << false;
    }
    void minimumSize()
    {
        QFETCH(bool, japanese);
        QList<QTranslator*> before = QCoreApplication::instance()->findChildren<QTranslator*>();
        // English is the text the window shows with no translator installed, so removing the
        // Japanese ones is enough for this row.
        if (!japanese)
            for (QTranslator* t : before)
                QCoreApplication::removeTranslator(t);
        auto restore = qScopeGuard([&] {
            if (!japanese)
                for (QTranslator* t : before)
                    QCoreApplication::installTranslator(t);
        });
        WorkingFolder work;
        Dialog d;
        QVERIFY(d.dialog.minimumSize().isValid());
        // Qt does not let a window shrink below its minimum, so asking for 1 x 1 yields the
        // smallest allowed size.
        for (const QSize size : {QSize(1, 1), QSize(1600, 1200)}) {
            d.dialog.resize(size);
            QCoreApplication::processEvents();
            QList<QWidget*> controls;
            for (const char* name : {"title", "make", "width", "height", "title_label", "width_label", "height_label",
                                     "preview_area", "play", "close", "save", "help", "width_spin", "height_spin"})
                controls << d.get<QWidget>(name);
            for (QWidget* w : controls) {
                QVERIFY2(d.dialog.rect().contains(w->geometry()), w->objectName().toLatin1());
                // Every text a button or label shows fits it.
                QStringList shown;
                // Make and Play change their text while they work, so the longer of their captions
                // has to fit as well. The ampersand marks the shortcut letter and is not drawn, so
                // it is removed before measuring.
                if (auto* b = qobject_cast<QPushButton*>(w))
                    shown = {b->text().remove('&'), ui_text(texts::CANCEL).remove('&'), ui_text(texts::STOP).remove('&')};
                if (auto* b = qobject_cast<QPushButton*>(w))
                    QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(w->objectName()));
                if (auto* l = qobject_cast<QLabel*>(w))
                    shown = {l->text().remove('&')};
                // The alternative captions concern Make and Play alone; other buttons keep just
                // their own text. For widgets that are neither button nor label the list is empty
                // and the width check below does nothing.
                if (w->objectName() != QLatin1String("make") && w->objectName() != QLatin1String("play"))
                    shown = shown.mid(0, 1);
                for (const QString& text : shown)
                    QVERIFY2(w->fontMetrics().horizontalAdvance(text) <= w->width(), qPrintable(w->objectName() + ": " + text));
                // Each control is compared with all the others in the list, itself excepted, since
                // it would always intersect itself.
                for (QWidget* other : controls)
                    QVERIFY2(w == other || !w->geometry().intersects(other->geometry()),
                             qPrintable(w->objectName() + " overlaps " + other->objectName()));
            }
            // Checked for the large size only: of 1600 pixels across, more than 1000 must go to
            // the preview area instead of stretching the space around the controls.
            if (size.width() > 1000)
                QVERIFY(d.get<QWidget>("preview_area")->width() > 1000);
        }
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(FrontendViewTest)
#include "frontend_view_test.moc"
