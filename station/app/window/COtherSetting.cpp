#include "COtherSetting.h"

namespace ostrevan {

COtherSetting::COtherSetting(QWidget* parent) : CBasicDlg(parent)
{
    setObjectName("COtherSetting");
}

void COtherSetting::MovePage(const QRect&) {}

void COtherSetting::ShowNetSettings(const NET_SETTINGS& settings)
{
    m_NetSettings = settings;
}

}  // namespace ostrevan
