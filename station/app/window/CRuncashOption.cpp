/*
 * Shows the three save flags and two folder paths of SAVE_OPTIONS, with every control disabled. On
 * OK they are read back into a new SAVE_OPTIONS. That replaces the copy Options() returns only
 * when each path is empty or an existing folder. FolderBrowse wraps each path edit and its browse
 * button in one widget, so disabling the wrapper disables both.
 */
#include "CRuncashOption.h"

#include <filesystem>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace ostrevan {

namespace {

// A folder-browse edit: the edit and its browse button, disabled together.
QWidget* FolderBrowse(QLineEdit* edit)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* browse = new QPushButton("...");
    // The edit is the connection's context, so the connection ends with the edit. The folder
    // dialog opens at the edit's current text. A cancelled dialog returns an empty string, which
    // leaves the text unchanged.
    QObject::connect(browse, &QPushButton::clicked, edit, [edit] {
        const QString folder = QFileDialog::getExistingDirectory(edit, QString(), edit->text());
        if (!folder.isEmpty())
            edit->setText(folder);
    });
    // Stretch 1 gives the edit all spare width; the browse button keeps its own size.
    row->addWidget(edit, 1);
    row->addWidget(browse);
    return box;
}

bool EmptyOrFolder(const std::string& path)
{
    // The error_code overload reports failure instead of throwing, so a path that cannot be
    // checked counts as no folder.
    std::error_code error;
    return path.empty() || std::filesystem::is_directory(path, error);
}

}  // namespace

CRuncashOption::CRuncashOption(const SAVE_OPTIONS& options, QWidget* parent)
    : QDialog(parent),
      m_Options(options),
      m_SaveWave(new QCheckBox("主控数据")),
      m_SaveCisImg(new QCheckBox("CIS图像")),
      m_SaveSerialInfo(new QCheckBox("串口信息")),
      m_SavePath(new QLineEdit(QString::fromStdString(options.savePath))),
      m_RgbSavePath(new QLineEdit(QString::fromStdString(options.rgbSavePath)))
{
    setWindowTitle("走钞保存数据项");
    m_SaveWave->setChecked(options.saveWave != 0);
    m_SaveCisImg->setChecked(options.saveCisImg != 0);
    m_SaveSerialInfo->setChecked(options.saveSerialInfo != 0);
    m_SavePath->setObjectName("SavePath");
    m_RgbSavePath->setObjectName("RGBSavePath");
    QWidget* savePath = FolderBrowse(m_SavePath);
    QWidget* rgbSavePath = FolderBrowse(m_RgbSavePath);
    // Disabling a wrapper also disables its child edit and browse button.
    for (QWidget* control : {static_cast<QWidget*>(m_SaveWave), static_cast<QWidget*>(m_SaveCisImg),
                             static_cast<QWidget*>(m_SaveSerialInfo), savePath, rgbSavePath})
        control->setEnabled(false);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    auto* flags = new QHBoxLayout;
    flags->addWidget(m_SaveWave);
    flags->addWidget(m_SaveCisImg);
    flags->addWidget(m_SaveSerialInfo);
    form->addRow(flags);
    form->addRow("保存路径", savePath);
    form->addRow("彩图保存路径", rgbSavePath);
    form->addRow(buttons);
}

void CRuncashOption::accept()
{
    SAVE_OPTIONS read;
    read.saveWave = m_SaveWave->isChecked() ? 1 : 0;
    read.saveCisImg = m_SaveCisImg->isChecked() ? 1 : 0;
    read.saveSerialInfo = m_SaveSerialInfo->isChecked() ? 1 : 0;
    read.savePath = m_SavePath->text().toStdString();
    read.rgbSavePath = m_RgbSavePath->text().toStdString();
    // The save path is checked first. At the first failing path its message is shown, the dialog
    // stays open and m_Options keeps its old value.
    if (!EmptyOrFolder(read.savePath)) {
        QMessageBox::critical(this, windowTitle(), "走钞数据文件夹不存在！");
        return;
    }
    if (!EmptyOrFolder(read.rgbSavePath)) {
        QMessageBox::critical(this, windowTitle(), "彩图数据文件夹不存在！");
        return;
    }
    // The options are replaced only after both paths pass.
    m_Options = read;
    QDialog::accept();
}

}  // namespace ostrevan
