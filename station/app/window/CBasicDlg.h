#pragma once

// The base of the view's five pages: a white page with the four operations
// through which the frame and the view drive it.

#include <QRect>
#include <QWidget>

#include "config_files.h"
#include "machine_data.h"

namespace ostrevan {

class CBasicDlg : public QWidget {
    Q_OBJECT
public:
    explicit CBasicDlg(QWidget* parent = nullptr);

    // type: what changed (see the update types); a page ignores the types
    // it does not show.
    virtual void UpdatePage(int type, CMachineData& data);
    // Places the page on rect: the view's page rectangle, grown to the size
    // the page needs (the view then scrolls it).
    virtual void MovePage(const QRect& rect);
    virtual void LoadSettings(const CONFIG_PATHS& paths);
    virtual void ResetPage();
};

}  // namespace ostrevan
