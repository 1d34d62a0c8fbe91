/*
 * Maps the image codes 1 to 4 onto four check boxes grouped by side. The boxes whose codes appear
 * in the given list are ticked. On OK the list is rebuilt from the ticked boxes and padded with
 * zeros to four entries.
 */
#include "CSendDataOption.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ostrevan {

namespace {

constexpr int kCodes = 4;

}  // namespace

CSendDataOption::CSendDataOption(const std::vector<int>& types, QWidget* parent) : QDialog(parent), m_Types(types)
{
    setWindowTitle("发送数据类型设置");
    const char* names[kCodes] = {"FrontWhite", "BackWhite", "FrontInfrared", "BackInfrared"};
    for (int code = 1; code <= kCodes; ++code) {
        // Codes 1 and 2 are the white-light boxes; codes 3 and 4 are the infrared boxes.
        m_Boxes[code - 1] = new QCheckBox(code <= 2 ? "白光" : "红外");
        m_Boxes[code - 1]->setObjectName(names[code - 1]);
    }
    for (int code : types) {
        // Codes outside 1 to 4, such as the 0 padding, are skipped. A repeated code ticks its box
        // once.
        if (code >= 1 && code <= kCodes)
            m_Boxes[code - 1]->setChecked(true);
    }
    auto group = [](const char* title, QCheckBox* white, QCheckBox* infrared) {
        auto* box = new QGroupBox(title);
        auto* row = new QHBoxLayout(box);
        row->addWidget(white);
        row->addWidget(infrared);
        return box;
    };
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    // The front group pairs codes 1 and 3; the back group pairs codes 2 and 4.
    layout->addWidget(group("正面", m_Boxes[0], m_Boxes[2]));
    layout->addWidget(group("反面", m_Boxes[1], m_Boxes[3]));
    layout->addWidget(buttons);
}

void CSendDataOption::accept()
{
    m_Types.clear();
    for (int code = 1; code <= kCodes; ++code) {
        if (m_Boxes[code - 1]->isChecked())
            m_Types.push_back(code);
    }
    // For example, ticking 2 and 3 gives {2, 3, 0, 0}, and ticking none gives four zeros. With all
    // four ticked, the resize changes nothing.
    m_Types.resize(kCodes, 0);
    QDialog::accept();
}

}  // namespace ostrevan
