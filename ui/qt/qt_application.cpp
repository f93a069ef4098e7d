#include "ui/qt/qt_application.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QSize>
#include <QString>
#include <QTranslator>

// Outside any namespace, as Qt's macro asks.
static void InitProgramIconResource() {
    Q_INIT_RESOURCE(program_icon);
}

namespace corvane::qt {

namespace {

const QString DesktopEntry = QStringLiteral("org.corvane.Corvane");

// The installed icon where the theme has it; from a build tree, the same drawing built in.
QIcon ProgramIcon() {
    InitProgramIconResource();
    QIcon builtIn;
    for (const int size : {48, 64, 128, 256}) {
        builtIn.addFile(QStringLiteral(":/icons/%1-%2.png").arg(DesktopEntry).arg(size),
                        QSize(size, size));
    }
    return QIcon::fromTheme(DesktopEntry, builtIn);
}

// Qt's own words in the language the locale asks for, as the dialog's dates and sizes
// already are. Without the translations installed (qt6-translations-l10n), English.
void LoadQtTranslations() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

} // namespace

void SetUpApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QGuiApplication::setDesktopFileName(DesktopEntry);
    QGuiApplication::setWindowIcon(ProgramIcon());
    LoadQtTranslations();
}

} // namespace corvane::qt
