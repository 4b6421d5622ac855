#include "about_box.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

#include "output_formats.h"
#include "texts.h"

namespace {

// Marked where they are defined, so that the translation tools find them.
const char CONTEXT[] = "about";
const char ABOUT_CAPTION[] = QT_TRANSLATE_NOOP("about", "About %1");
const char ABOUT_ACTION[] = QT_TRANSLATE_NOOP("about", "&About %1");
const char PURPOSE[] = QT_TRANSLATE_NOOP("about", "Makes a title movie from a line of text.");
const char LICENCE[] = QT_TRANSLATE_NOOP("about", "Released under the MIT licence.");
const char BUILT_ON[] = QT_TRANSLATE_NOOP("about", "Built on these libraries, each under its own licence:");

QString about_tr(const char* text) { return QCoreApplication::translate(CONTEXT, text); }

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

QString about_caption() { return about_tr(ABOUT_CAPTION).arg(ui_text(texts::CAPTION)); }

QString about_text()
{
    QString libraries;
    for (const auto& [name, licence] : NOTICES) {
        const QString version = qstrcmp(name, "Qt") == 0 ? QStringLiteral(" ") + QLatin1String(qVersion()) : QString();
        libraries += QStringLiteral("<li>%1%2: %3</li>").arg(QLatin1String(name), version, QLatin1String(licence));
    }
    return QStringLiteral("<h3>%1 %2</h3><p>%3</p><p>%4</p><p>%5</p><ul>%6</ul>")
        .arg(ui_text(texts::CAPTION).toHtmlEscaped(), QCoreApplication::applicationVersion().toHtmlEscaped(),
             about_tr(PURPOSE).toHtmlEscaped(),
             about_tr(LICENCE).toHtmlEscaped(),
             about_tr(BUILT_ON).toHtmlEscaped(), libraries);
}

void show_about_box(QWidget* parent)
{
    QMessageBox box(QMessageBox::NoIcon, about_caption(), about_text(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::RichText);
    // Reads the window's icon, so parent must not be null here.
    box.setIconPixmap(parent->windowIcon().pixmap(64));
    box.exec();
}

QString help_text()
{
    // The file types Save offers, from the formats it can make.
    QStringList types;
    for (const OutputFormat& format : OUTPUT_FORMATS)
        if (made_from_a_movie(format))
            types << QLatin1String(format.display_name);
    return ui_text(texts::HELP_TEXT).arg(types.join(ui_text(texts::LIST_SEPARATOR)));
}

void show_help_box(QWidget* parent)
{
    QMessageBox box(QMessageBox::Information, ui_text(texts::CAPTION), help_text(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

QMenu* help_menu(QWidget* window)
{
    auto* menu = new QMenu(window);
    QAction* help = menu->addAction(ui_text(texts::HELP_KEYS), window, [window] { show_help_box(window); });
    help->setObjectName(QStringLiteral("help_keys"));
    help->setShortcut(QKeySequence::HelpContents);
    help->setShortcutContext(Qt::WindowShortcut);
    menu->addSeparator();
    QAction* about = menu->addAction(about_tr(ABOUT_ACTION).arg(ui_text(texts::CAPTION)), window,
                                     [window] { show_about_box(window); });
    about->setObjectName(QStringLiteral("about"));
    // In the window too, so that F1 acts while the menu is closed.
    window->addAction(help);
    return menu;
}
