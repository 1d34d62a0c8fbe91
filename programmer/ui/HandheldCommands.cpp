#include "HandheldCommands.h"

#include "HandheldPage.h"
#include "ProgramFile.h"
#include "TVadokispForm.h"
#include "TfmGetPassword.h"

#include <QFileDialog>
#include <QMenu>
#include <QPushButton>

#include <memory>

namespace brimvo {

namespace {

// A password on its way to the handheld, and the kept ISP code protect
// password that it may replace: both wiped once no step needs them.
struct PasswordEntry {
    std::string Password;
    std::string IspCodeProtectPwd;

    ~PasswordEntry()
    {
        WipeText(Password);
        WipeText(IspCodeProtectPwd);
    }
};

}  // namespace

HandheldCommands::HandheldCommands(TVadokispForm& form, HandheldPage& page) : form_(form), page_(page) {}

void HandheldCommands::bitbtnUpdateFirmwareClick()
{
    QPushButton* button = page_.bitbtnUpdateFirmware;
    page_.PopupMenuUpdate->popup(button->mapToGlobal(button->rect().topRight()));
}

void HandheldCommands::menuSlotClick(std::uint32_t k)
{
    // The search first: without a handheld no file is asked for.
    page_.RunInBackground([](HandheldSlots& s) { return s.SearchForUpdate(); },
                          [this, k](bool found) {
                              if (found)
                                  UpdateFoundHandheld(k);
                          });
}

void HandheldCommands::UpdateFoundHandheld(std::uint32_t k)
{
    const std::optional<std::string> file = ChooseUpdateFile();
    if (!file)
        return;
    // The handheld's slots again, below the lines that tell how to finish
    // the update.
    page_.RunInBackground([k, path = *file](HandheldSlots& s) { return s.UpdateFirmware(k, path); },
                          [this](bool written) {
                              if (written)
                                  page_.ListSlotsBelowLines();
                          });
}

void HandheldCommands::menuEnUpdateDriverDiskClick()
{
    page_.RunInBackground([](HandheldSlots& s) {
        s.EnableUpdateDriverDisk();
        return true;
    });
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
    auto entry = std::make_shared<PasswordEntry>();
    entry->Password = dialog.Password;
    WipeText(dialog.Password);
    entry->IspCodeProtectPwd = form_.IspCodeProtectPwd;
    page_.RunInBackground(
        [kind, entry](HandheldSlots& s) {
            s.SendPassword(kind, entry->Password, entry->IspCodeProtectPwd);
            return true;
        },
        [this, entry](bool) {
            // Changed only when the handheld took a new "VERI".
            WipeText(form_.IspCodeProtectPwd);
            form_.IspCodeProtectPwd = entry->IspCodeProtectPwd;
        });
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
