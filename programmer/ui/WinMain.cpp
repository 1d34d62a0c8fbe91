#include "WinMain.h"

#include "AppMessageBox.h"
#include "LanguageTexts.h"
#include "SettingsLocation.h"
#include "TVadokispForm.h"
#include "rscom.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDirIterator>
#include <QIcon>
#include <QMessageBox>
#include <QThread>

#include <cstdlib>
#include <exception>
#include <iostream>

namespace brimvo {

namespace {

// The last line of defence: an error that escapes an event handler is shown
// and the program goes on.
class BrimvoApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            Show(error.what());
        } catch (...) {
            Show("unknown error");
        }
        return false;
    }

private:
    static void Show(const char* text)
    {
        if (VadokispForm != nullptr)
            VadokispForm->ShowError(text);
        else
            std::cerr << "brimvo: " << text << '\n';
    }
};

int ShowMessageBoxHere(const std::string& text, const std::string& caption, unsigned flags)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    if ((flags & 0xF0) == MB_ICONERROR)
        box.setIcon(QMessageBox::Critical);
    else if ((flags & 0xF0) == MB_ICONWARNING)
        box.setIcon(QMessageBox::Warning);
    else if ((flags & 0xF0) == MB_ICONQUESTION)
        box.setIcon(QMessageBox::Question);
    else if ((flags & 0xF0) == MB_ICONINFORMATION)
        box.setIcon(QMessageBox::Information);
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok ? IDOK : IDCANCEL;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return IDOK;
    }
}

// Boxes are widgets: a call from the engine's thread is shown by the window's
// thread while the caller waits for the answer.
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    if (QThread::currentThread() == qApp->thread())
        return ShowMessageBoxHere(text, caption, flags);
    int pressed = 0;
    QMetaObject::invokeMethod(
        qApp, [&] { pressed = ShowMessageBoxHere(text, caption, flags); }, Qt::BlockingQueuedConnection);
    return pressed;
}

// The program's icon in every size it carries, as the desktop's menu shows it.
QIcon ProgramIcon()
{
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons"));
    while (sizes.hasNext())
        icon.addFile(sizes.next());
    return icon;
}

MainFormOptions OptionsFromCommandLine(const QApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("In-system programmer for STM32 and LPC2000 microcontrollers"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption extraPort(QStringLiteral("extra-port"),
                                       QStringLiteral("List this device under /dev as a port too (e.g. pts/5)."),
                                       QStringLiteral("name"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("List this device under /dev and choose it at start."),
                                  QStringLiteral("name"));
    const QCommandLineOption diskList(QStringLiteral("disk-list"),
                                      QStringLiteral("Search the handheld among the disks listed here instead of /sys/block."),
                                      QStringLiteral("folder"));
    const QCommandLineOption diskFolder(QStringLiteral("disk-folder"),
                                        QStringLiteral("Open the listed disks here instead of /dev (files stand for disks)."),
                                        QStringLiteral("folder"));
    parser.addOption(extraPort);
    parser.addOption(port);
    parser.addOption(diskList);
    parser.addOption(diskFolder);
    parser.process(app);

    MainFormOptions options;
    const SettingsLocation location = ChooseSettingsLocation(ProgramPath(), std::getenv("XDG_CONFIG_HOME"),
                                                             std::getenv("HOME"));
    options.SettingsPath = location.Path;
    options.SettingsInUserFolder = location.InUserFolder;
    options.SystemLanguage = SystemLanguageIndex(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                                 std::getenv("LANG"));
    for (const QString& name : parser.values(extraPort))
        options.PortSources.ExtraPortNames.push_back(name.toStdString());
    options.ChosenPort = parser.value(port).toStdString();
    if (parser.isSet(diskList))
        options.HandheldDisks.SysBlockRoot = parser.value(diskList).toStdString();
    if (parser.isSet(diskFolder)) {
        options.HandheldDisks.DevRoot = parser.value(diskFolder).toStdString();
        options.HandheldDisks.AllowRegularFiles = true;
    }
    return options;
}

}  // namespace

int WinMain(int argc, char* argv[])
{
    // The engine exists before any window: the main window probes ports
    // through it and fills its image while it is built.
    rscom1 = new rscom();
    rscom1->StartThread();

    BrimvoApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brimvo"));
    QApplication::setApplicationVersion(QString::fromLatin1(BrimvoVersion));
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("example.vadok.Brimvo"));
    SetAppMessageBoxHandler(ShowMessageBox);
    try {
        const MainFormOptions options = OptionsFromCommandLine(app);
        TVadokispForm form(options);
        form.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Brimvo"), QString::fromStdString(error.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Brimvo"), QString());
    }
    SetAppMessageBoxHandler({});
    // The engine is left running: a mission still under way ends with the
    // process.
    return 0;
}

}  // namespace brimvo

int main(int argc, char* argv[])
{
    return brimvo::WinMain(argc, argv);
}
