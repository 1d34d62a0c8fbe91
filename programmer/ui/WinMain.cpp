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

// The window's command line.
struct CommandLine {
    QCommandLineParser Parser;
    const QCommandLineOption ExtraPort{QStringLiteral("extra-port"),
                                       QStringLiteral("List this device under /dev as a port too (e.g. pts/5)."),
                                       QStringLiteral("name")};
    const QCommandLineOption Port{QStringLiteral("port"),
                                  QStringLiteral("List this device under /dev and choose it at start."),
                                  QStringLiteral("name")};
    const QCommandLineOption DiskList{
        QStringLiteral("disk-list"), QStringLiteral("Search the handheld among the disks listed here instead of /sys/block."),
        QStringLiteral("folder")};
    const QCommandLineOption DiskFolder{
        QStringLiteral("disk-folder"), QStringLiteral("Open the listed disks here instead of /dev (files stand for disks)."),
        QStringLiteral("folder")};

    CommandLine()
    {
        Parser.setApplicationDescription(QStringLiteral("In-system programmer for STM32 and LPC2000 microcontrollers"));
        Parser.addHelpOption();
        Parser.addVersionOption();
        Parser.addOptions({ExtraPort, Port, DiskList, DiskFolder});
    }
};

// --help and --version are answered on an application without a display, as
// the window's would answer them; an error in the line is left for the
// window's application to tell, which also takes Qt's own options.
bool AnswerHelpOrVersion(int argc, char* argv[])
{
    QCoreApplication probe(argc, argv);
    CommandLine line;
    line.Parser.parse(QCoreApplication::arguments());
    if (line.Parser.isSet(QStringLiteral("help")))
        std::cout << line.Parser.helpText().toStdString();
    else if (line.Parser.isSet(QStringLiteral("version")))
        std::cout << "brimvo " << BrimvoVersion << '\n';
    else
        return false;
    return true;
}

MainFormOptions OptionsFromCommandLine(const QApplication& app)
{
    CommandLine line;
    line.Parser.process(app);

    MainFormOptions options;
    const SettingsLocation location = ChooseSettingsLocation(ProgramPath(), std::getenv("XDG_CONFIG_HOME"),
                                                             std::getenv("HOME"));
    options.SettingsPath = location.Path;
    options.SettingsInUserFolder = location.InUserFolder;
    options.SystemLanguage = SystemLanguageIndex(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                                 std::getenv("LANG"));
    for (const QString& name : line.Parser.values(line.ExtraPort))
        options.PortSources.ExtraPortNames.push_back(name.toStdString());
    options.ChosenPort = line.Parser.value(line.Port).toStdString();
    if (line.Parser.isSet(line.DiskList))
        options.HandheldDisks.SysBlockRoot = line.Parser.value(line.DiskList).toStdString();
    if (line.Parser.isSet(line.DiskFolder)) {
        options.HandheldDisks.DevRoot = line.Parser.value(line.DiskFolder).toStdString();
        options.HandheldDisks.AllowRegularFiles = true;
    }
    return options;
}

}  // namespace

int WinMain(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("brimvo"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BrimvoVersion));
    if (AnswerHelpOrVersion(argc, argv))
        return 0;
    // The engine exists before any window: the main window probes ports
    // through it and fills its image while it is built.
    rscom1 = new rscom();
    rscom1->StartThread();

    BrimvoApplication app(argc, argv);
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
