#pragma once

// 发送数据类型设置: which images the machine sends, as the list of codes
// 1 (front white), 2 (back white), 3 (front infrared), 4 (back infrared).

#include <vector>

#include <QDialog>

class QCheckBox;

namespace ostrevan {

class CSendDataOption : public QDialog {
    Q_OBJECT
public:
    explicit CSendDataOption(const std::vector<int>& types, QWidget* parent = nullptr);

    // Four entries, the ticked codes first in the order 1, 2, 3, 4, then 0.
    const std::vector<int>& Types() const { return m_Types; }

    void accept() override;

private:
    std::vector<int> m_Types;
    QCheckBox* m_Boxes[4];  // codes 1 to 4
};

}  // namespace ostrevan
