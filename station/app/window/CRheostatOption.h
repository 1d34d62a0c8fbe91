#pragma once

// 滑动变阻器调试项: which of the channels DIR1 to DIR6 tuning covers.

#include <vector>

#include <QDialog>

#include "config_files.h"

class QCheckBox;

namespace ostrevan {

class CRheostatOption : public QDialog {
    Q_OBJECT
public:
    explicit CRheostatOption(const std::vector<RHEOSTAT_ITEM>& items, QWidget* parent = nullptr);

    const std::vector<RHEOSTAT_ITEM>& Items() const { return m_Items; }

    void accept() override;

private:
    std::vector<RHEOSTAT_ITEM> m_Items;
    std::vector<QCheckBox*> m_Boxes;
};

}  // namespace ostrevan
