/*
 * Gives each page a white, self-filled background and empty page operations, so a derived page
 * overrides only those it uses.
 */
#include "CBasicDlg.h"

namespace ostrevan {

CBasicDlg::CBasicDlg(QWidget* parent) : QWidget(parent)
{
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Without auto-fill, the white palette colour would not be painted behind the page.
    setAutoFillBackground(true);
}

void CBasicDlg::UpdatePage(int, CMachineData&) {}

void CBasicDlg::MovePage(const QRect& rect)
{
    setGeometry(rect);
    update();
}

void CBasicDlg::LoadSettings(const CONFIG_PATHS&) {}

void CBasicDlg::ResetPage() {}

}  // namespace ostrevan
