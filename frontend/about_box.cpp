/*
 * Builds the About box's rich text from translated sentences and a fixed table of library notices,
 * and shows it in a message box that blocks its caller until closed. An action owned by the window
 * ties this to the user interface: triggering it opens the box over that window. The text is put
 * together anew on each showing, so no state is kept between calls.
 */
#include "about_box.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <QWidget>

#include "texts.h"

namespace {

// Must equal the context in the QT_TRANSLATE_NOOP marks: a lookup that finds no match gives back
// the English source text.
const char CONTEXT[] = "about";

QString tr(const char* text) { return QCoreApplication::translate(CONTEXT, text); }

// Library, licence: names as their owners spell them.
const char* const NOTICES[][2] = {
    {"Qt", "GNU LGPL 3"},
    {"FreeType", "FreeType License (FTL) or GNU GPL 2"},
    {"fontconfig", "MIT-style fontconfig licence"},
    {"libsndfile", "GNU LGPL 2.1"},
    {"soxr", "GNU LGPL 2.1"},
    // The encoder for MP4 and WebM, a program of its own; Debian builds
    // these libraries with their GPL parts.
    {"FFmpeg", "GNU GPL 2 or later"},
};

}  // namespace

QString about_caption() { return tr(QT_TRANSLATE_NOOP("about", "About %1")).arg(ui_text(texts::CAPTION)); }

QString about_text()
{
    QString libraries;
    for (const auto& [name, licence] : NOTICES) {
        // qVersion() tells the Qt loaded at run time, which may differ from the one compiled
        // against. For the other libraries %2 becomes empty.
        const QString version = qstrcmp(name, "Qt") == 0 ? QStringLiteral(" ") + QLatin1String(qVersion()) : QString();
        libraries += QStringLiteral("<li>%1%2: %3</li>").arg(QLatin1String(name), version, QLatin1String(licence));
    }
    // The sentences are escaped, but libraries goes in as it is, being markup already.
    return QStringLiteral("<h3>%1 %2</h3><p>%3</p><p>%4</p><p>%5</p><ul>%6</ul>")
        .arg(ui_text(texts::CAPTION).toHtmlEscaped(), QCoreApplication::applicationVersion().toHtmlEscaped(),
             tr(QT_TRANSLATE_NOOP("about", "Makes a title movie from a line of text.")).toHtmlEscaped(),
             tr(QT_TRANSLATE_NOOP("about", "Released under the MIT licence.")).toHtmlEscaped(),
             tr(QT_TRANSLATE_NOOP("about", "Built on these libraries, each under its own licence:")).toHtmlEscaped(), libraries);
}

void show_about_box(QWidget* parent)
{
    QMessageBox box(QMessageBox::NoIcon, about_caption(), about_text(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::RichText);
    // Reads the window's icon, so parent must not be null here.
    box.setIconPixmap(parent->windowIcon().pixmap(64));
    box.exec();
}

namespace {

// F1 anywhere in the window, and the menu of a right click on its free parts.
class AboutAction : public QAction {
    Q_OBJECT
public:
    explicit AboutAction(QWidget* window) : QAction(tr(QT_TRANSLATE_NOOP("about", "About…")), window), m_window(window)
    {
        setObjectName(QStringLiteral("about"));
        setShortcut(QKeySequence::HelpContents);
        setShortcutContext(Qt::WindowShortcut);
        connect(this, &QAction::triggered, this, &AboutAction::showBox);
    }

private:
    void showBox() { show_about_box(m_window); }
    QWidget* m_window;
};

}  // namespace

void add_about_action(QWidget* window)
{
    // addAction() takes no ownership; the window deletes the action as its QObject parent.
    window->addAction(new AboutAction(window));
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
}

#include "about_box.moc"
