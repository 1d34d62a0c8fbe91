#include "HandheldCommands.h"

#include "FirmwareUpdate.h"
#include "HandheldPage.h"
#include "ProgramFile.h"
#include "TVadokispForm.h"
#include "TfmGetPassword.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace brimvo {

HandheldCommands::HandheldCommands(TVadokispForm& form, HandheldPage& page) : form_(form), page_(page) {}

void HandheldCommands::bitbtnUpdateFirmwareClick()
{
    QPushButton* button = page_.bitbtnUpdateFirmware;
    page_.PopupMenuUpdate->popup(button->mapToGlobal(button->rect().topRight()));
}

void HandheldCommands::menuSlotClick(std::uint32_t k)
{
    if (page_.Busy())
        return;
    // The handheld's slots again, below the lines that tell how to finish
    // the update.
    if (UpdateHandheldSlot(*this, page_.Session(), k))
        page_.ListSlotsBelowLines();
}

void HandheldCommands::menuEnUpdateDriverDiskClick()
{
    if (!page_.Busy())
        EnableUpdateDriverDisk(*this, page_.Session());
}

void HandheldCommands::AskAndSendPassword(PasswordKind kind)
{
    if (page_.Busy())
        return;
    TfmGetPassword& dialog = *form_.fmGetPassword;
    dialog.Language = form_.LanguageIndex;
    if (form_.LanguageIndex == 0 || form_.LanguageIndex == 1)
        dialog.Subject = PasswordSubject(kind, form_.LanguageIndex);
    if (dialog.exec() != QDialog::Accepted)
        return;
    SetHandheldPassword(*this, page_.Session(), kind, dialog.Password, form_.IspCodeProtectPwd);
    WipeText(dialog.Password);
}

int HandheldCommands::Language() const
{
    return form_.LanguageIndex;
}

void HandheldCommands::AddLine(const std::string& line)
{
    form_.AddResultLine(line);
}

void HandheldCommands::ClearLines()
{
    form_.ClearResultLines();
    QApplication::processEvents();
}

void HandheldCommands::ShowLoaderName(const std::string& text)
{
    page_.edLoaderName->setText(QString::fromStdString(text));
}

std::optional<std::string> HandheldCommands::ChooseUpdateFile()
{
    const bool chinese = form_.LanguageIndex == 0;
    QFileDialog& od1 = *form_.od1;
    od1.setWindowTitle(QString::fromUtf8(chinese ? "选择手持机要升级的程序文件" : "Select Program File To Update Pocklar"));
    od1.setNameFilter(QString::fromStdString(FileFilterText(chinese ? "文件格式vkp" : "File format:vkp", {".vkp"})));
    od1.setDefaultSuffix(QString());
    od1.selectFile(QString());
    if (od1.exec() != QDialog::Accepted || od1.selectedFiles().isEmpty())
        return std::nullopt;
    return od1.selectedFiles().constFirst().toStdString();
}

}  // namespace brimvo
