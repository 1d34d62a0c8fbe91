// ostrevan2: the production debugging and calibration station.
//
// One instance per user; the program's <base> holds config/, Log/,
// ErrorData/ and WholeImg/: the folder above its own folder, or for an
// installed copy the user's data folder (station_install.h).
//
//   ostrevan2 [--base DIR] [--device-folder DIR] [--tab N]
//   ostrevan2 --help | --version
//
// --base names the base instead; --device-folder looks for serial ports in
// DIR/dev and DIR/class instead of /dev and /sys/class/tty (a simulated
// machine's console); --tab starts on tab N (for pictures of each page).

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>

#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QMessageBox>

#include "CMainFrame.h"
#include "COstrevan2View.h"
#include "instance_lock.h"
#include "qt_chinese_texts.h"
#include "station_folders.h"
#include "station_install.h"
#include "station_log.h"
#include "station_version.h"

namespace {

// Start-up failures go to standard error too; the box is shown when there
// is a screen to show it on.
void StartFailure(const QString& text)
{
    std::cerr << "ostrevan2: " << text.toStdString() << std::endl;
    if (QGuiApplication::platformName() == "offscreen")
        return;
    QMessageBox::critical(nullptr, "Ostrevan2", text);
}

// The program's icon in every size it carries, as the desktop's menu shows it.
QIcon ProgramIcon()
{
    QIcon icon;
    QDirIterator sizes(":/icons");
    while (sizes.hasNext())
        icon.addFile(sizes.next());
    return icon;
}

const char* const kUsage = "usage: ostrevan2 [--base DIR] [--device-folder DIR] [--tab N] | --help | --version";

const char* const kOptions =
    "  --base DIR            keep the configuration, logs and saved data in DIR\n"
    "  --device-folder DIR   look for serial ports in DIR/dev and DIR/class\n"
    "  --tab N               start on tab N, 0 to 4\n"
    "  --help                print this help and exit\n"
    "  --version             print the program's version and exit\n";

}  // namespace

int main(int argc, char** argv)
{
    // Answered before Qt starts, so that no screen is needed for them.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << kUsage << "\n\n" << kOptions;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "ostrevan2 " << ostrevan::kStationVersion << std::endl;
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ostrevan2");
    QApplication::setOrganizationName("Ostrevan2");
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName("example.vadok.Ostrevan2");
    if (!ostrevan::InstallQtChineseTexts())
        std::cerr << "ostrevan2: Qt's Chinese texts (qtbase_zh_CN) not found; its dialogs show English" << std::endl;
    ostrevan::SerialDeviceFolders folders;
    int startTab = 0;
    std::optional<std::string> baseOption;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--base" && i + 1 < arguments.size()) {
            baseOption = arguments[++i].toStdString();
        } else if (arguments[i] == "--device-folder" && i + 1 < arguments.size()) {
            const std::filesystem::path folder = arguments[++i].toStdString();
            folders = {folder / "dev", folder / "class"};
        } else if (arguments[i] == "--tab" && i + 1 < arguments.size()) {
            startTab = std::clamp(arguments[++i].toInt(), 0, 4);
        } else {
            std::cerr << kUsage << std::endl;
            return 2;
        }
    }
    try {
        ostrevan::OverrideBaseFolder(ostrevan::ChooseStationBase(ostrevan::ProgramFolder(), baseOption,
                                                                 std::getenv("XDG_DATA_HOME"), std::getenv("HOME")));
    } catch (const std::exception& error) {
        StartFailure(QString::fromUtf8(error.what()));
        return 1;
    }

    ostrevan::InstanceLock instance;
    switch (instance.Acquire(ostrevan::InstanceLock::RuntimeFolder(), "Ostrevan2")) {
    case ostrevan::InstanceLock::Result::Acquired:
        break;
    case ostrevan::InstanceLock::Result::AlreadyRunning:
        StartFailure("程序已运行，请勿重复打开！");
        return 1;
    case ostrevan::InstanceLock::Result::Failed:
        std::cerr << "ostrevan2: " << instance.Error() << std::endl;
        StartFailure("创建Mutex失败！");
        return 1;
    }

    int result = 0;
    {
        std::unique_ptr<ostrevan::CMainFrame> frame;
        try {
            frame = std::make_unique<ostrevan::CMainFrame>(folders);
        } catch (const std::exception& error) {
            StartFailure(QString::fromUtf8(error.what()));
            return 1;
        }
        if (!frame->Create()) {
            StartFailure("配置文件丢失，请与技术人员联系！");
            result = 1;
        }
        if (result == 0) {
            frame->ActivateFrame();
            frame->View()->ChooseTab(startTab);
            frame->setWindowTitle("生产调试软件——生产用");
            frame->ShowAsLastTime();
            std::setlocale(LC_ALL, "");
            result = QApplication::exec();
        }
    }
    ostrevan::ShutDownStationLog();
    return result;
}
