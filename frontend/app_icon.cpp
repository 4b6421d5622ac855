#include "app_icon.h"

QIcon app_icon()
{
    // Run from the build folder, or where the theme lacks it: every size shipped.
    QIcon built_in;
    for (const int size : {16, 32, 48, 128, 256})
        built_in.addFile(QStringLiteral(":/icons/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(APP_ID)), QSize(size, size));
    return QIcon::fromTheme(QLatin1String(APP_ID), built_in);
}
