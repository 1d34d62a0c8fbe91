// ostrevan2: the production debugging and calibration station.
//
// One instance per user; the program's <base> is the folder above its own
// folder, holding config/, Log/, ErrorData/ and WholeImg/.
//
//   ostrevan2 [--device-folder DIR] [--tab N]
//
// --device-folder looks for serial ports in DIR/dev and DIR/class instead
// of /dev and /sys/class/tty (a simulated machine's console); --tab starts
// on tab N (for pictures of each page).

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include <QApplication>
#include <QMessageBox>

#include "CMainFrame.h"
#include "COstrevan2View.h"
#include "instance_lock.h"
#include "qt_chinese_texts.h"
#include "station_log.h"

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

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ostrevan2");
    QApplication::setOrganizationName("Ostrevan2");
    if (!ostrevan::InstallQtChineseTexts())
        std::cerr << "ostrevan2: Qt's Chinese texts (qtbase_zh_CN) not found; its dialogs show English" << std::endl;
    ostrevan::SerialDeviceFolders folders;
    int startTab = 0;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--device-folder" && i + 1 < arguments.size()) {
            const std::filesystem::path folder = arguments[++i].toStdString();
            folders = {folder / "dev", folder / "class"};
        } else if (arguments[i] == "--tab" && i + 1 < arguments.size()) {
            startTab = std::clamp(arguments[++i].toInt(), 0, 4);
        } else {
            std::cerr << "usage: ostrevan2 [--device-folder DIR] [--tab N]" << std::endl;
            return 2;
        }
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
