#pragma once

// The main window's STM32 IAP page (tab sheet tsSTMIAPFree): burning the IAP
// loader with its user password, and downloading through it. The window
// wires the command buttons to the engine.

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brimvo {

struct MainFormSettings;

class Stm32IapPage : public QWidget {
    Q_OBJECT
public:
    explicit Stm32IapPage(QWidget* parent = nullptr);

    void ApplySettings(const MainFormSettings& settings);
    void CollectSettings(MainFormSettings& settings) const;

    QGroupBox* groupBurnVadokIAP = nullptr;
    QPushButton* btnBurnIAP = nullptr;
    QLabel* lbAllowIAPPassword = nullptr;
    QLineEdit* edUserPassword2EnWrite = nullptr;
    QLineEdit* ed1 = nullptr;  // hidden: the engine writes the burnt loader's block here
    QGroupBox* groupUseVadokIAP = nullptr;
    QPushButton* btnDownThroughIAP = nullptr;
    QPushButton* btnIAPHelp = nullptr;
    QPushButton* btnConnectIAP = nullptr;  // hidden: reached by its hot key
    QLineEdit* medUserPassword2EnWrite = nullptr;
};

}  // namespace brimvo
