#pragma once

// The settings page (设置): the machine's network settings and options.

#include "CBasicDlg.h"
#include "machine_frames.h"

namespace ostrevan {

class COtherSetting : public CBasicDlg {
    Q_OBJECT
public:
    explicit COtherSetting(QWidget* parent = nullptr);

    // The settings page stays where it was put.
    void MovePage(const QRect& rect) override;
    // The machine's network settings, read when the tab is chosen.
    virtual void ShowNetSettings(const NET_SETTINGS& settings);
    const NET_SETTINGS& NetSettings() const { return m_NetSettings; }

private:
    NET_SETTINGS m_NetSettings;
};

}  // namespace ostrevan
