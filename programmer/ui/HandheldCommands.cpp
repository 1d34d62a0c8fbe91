/*
 * Runs the handheld's firmware-update and password commands. Each one opens its dialog on the
 * window's thread and then passes the handheld step to the page's RunInBackground, which drops the
 * step while another operation is running. A firmware update is two chained background runs: a
 * search, then the write, with the file asked for between them. A slot listing follows a
 * successful write. A password is copied into an entry shared by the background step and its
 * follow-up, and the follow-up writes the entry's ISP code protect password back to the window.
 */
#include "HandheldCommands.h"

#include "HandheldPage.h"
#include "ProgramFile.h"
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

    // Runs once no closure holds the entry any more, including when RunInBackground drops both
    // closures unrun.
    ~PasswordEntry()
    {
        WipeText(Password);
        WipeText(IspCodeProtectPwd);
    }
};

}  // namespace

HandheldCommands::HandheldCommands(HandheldPage& page, const std::int32_t& language, QFileDialog& od1,
                                   TfmGetPassword& passwordDialog, std::string& ispCodeProtectPwd)
    : page_(page), language_(language), od1_(od1), passwordDialog_(passwordDialog),
      ispCodeProtectPwd_(ispCodeProtectPwd)
{
}

void HandheldCommands::bitbtnUpdateFirmwareClick()
{
    QPushButton* button = page_.bitbtnUpdateFirmware;
    // Opens the popup at the button's top-right corner, mapped to screen coordinates.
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
    // Checked before the dialog opens, so no password is asked for while an operation runs.
    if (page_.Busy())
        return;
    TfmGetPassword& dialog = passwordDialog_;
    dialog.Language = language_;
    // Any other language value keeps whatever subject the dialog already had.
    if (language_ == 0 || language_ == 1)
        dialog.Subject = PasswordSubject(kind, language_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    auto entry = std::make_shared<PasswordEntry>();
    entry->Password = dialog.Password;
    // The dialog's copy is wiped as soon as the entry holds the password.
    WipeText(dialog.Password);
    entry->IspCodeProtectPwd = ispCodeProtectPwd_;
    page_.RunInBackground(
        [kind, entry](HandheldSlots& s) {
            s.SendPassword(kind, entry->Password, entry->IspCodeProtectPwd);
            return true;
        },
        [this, entry](bool) {
            // Changed only when the handheld took a new "VERI".
            WipeText(ispCodeProtectPwd_);
            ispCodeProtectPwd_ = entry->IspCodeProtectPwd;
        });
}

std::optional<std::string> HandheldCommands::ChooseUpdateFile()
{
    const bool chinese = language_ == 0;
    od1_.setWindowTitle(QString::fromUtf8(chinese ? "选择手持机要升级的程序文件" : "Select Program File To Update Pocklar"));
    od1_.setNameFilter(QString::fromStdString(FileFilterText(chinese ? "文件格式vkp" : "File format:vkp", {".vkp"})));
    // Cleared so that a default suffix set earlier on this shared dialog does not apply here.
    od1_.setDefaultSuffix(QString());
    // Cancelling, or accepting with no file, gives nothing; otherwise the first selected file is
    // used.
    if (od1_.exec() != QDialog::Accepted || od1_.selectedFiles().isEmpty())
        return std::nullopt;
    return od1_.selectedFiles().constFirst().toStdString();
}

}  // namespace brimvo
