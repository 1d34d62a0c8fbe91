#pragma once

// 走钞保存数据项: what a batch saves and where, shown for reading only.

#include <QDialog>

#include "save_options.h"

class QCheckBox;
class QLineEdit;

namespace ostrevan {

class CRuncashOption : public QDialog {
    Q_OBJECT
public:
    explicit CRuncashOption(const SAVE_OPTIONS& options, QWidget* parent = nullptr);

    const SAVE_OPTIONS& Options() const { return m_Options; }

    // Stays open (with a message) while a path names no existing folder.
    void accept() override;

private:
    SAVE_OPTIONS m_Options;
    QCheckBox* m_SaveWave;
    QCheckBox* m_SaveCisImg;
    QCheckBox* m_SaveSerialInfo;
    QLineEdit* m_SavePath;
    QLineEdit* m_RgbSavePath;
};

}  // namespace ostrevan
