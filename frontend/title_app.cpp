#include "title_app.h"

#include <QLibraryInfo>
#include <QPainter>
#include <QTranslator>
#include <QPixmap>

#include "title_dialog.h"

TitleApp::TitleApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setWindowIcon(make_app_icon());
    install_qt_translations(*this, QLocale());
}

QTranslator* install_qt_translations(QCoreApplication& app, const QLocale& locale)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    app.installTranslator(translator);
    return translator;
}

int TitleApp::run()
{
    TitleDialog dialog;
    dialog.setWindowIcon(windowIcon());
    dialog.exec();
    return 0;
}

QIcon make_app_icon()
{
    // A black film frame with white sprocket holes and a white title bar being typed.
    QIcon icon;
    for (const int size : {32, 16}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        const qreal u = size / 16.0;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(24, 24, 24));
        p.drawRoundedRect(QRectF(0, 1 * u, 16 * u, 14 * u), 1.5 * u, 1.5 * u);
        p.setBrush(Qt::white);
        for (int i = 0; i < 4; ++i) {
            p.drawRect(QRectF((1 + 4 * i) * u, 2 * u, 2 * u, 1.5 * u));
            p.drawRect(QRectF((1 + 4 * i) * u, 12.5 * u, 2 * u, 1.5 * u));
        }
        p.drawRect(QRectF(2 * u, 7 * u, 3 * u, 2 * u));
        p.drawRect(QRectF(6 * u, 7 * u, 3 * u, 2 * u));
        p.setBrush(QColor(230, 60, 40));
        p.drawRect(QRectF(10 * u, 6.5 * u, 1 * u, 3 * u));  // the cursor
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
