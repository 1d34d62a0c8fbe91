// The main window's dialogs and boxes: made once at start, shown from the
// menus and pop-up menus, and their settings written at close.

#include "HandheldCommands.h"
#include "HandheldPage.h"
#include "LoaderManual.h"
#include "LpcIspPage.h"
#include "PrivateProfile.h"
#include "SerialNumbers.h"
#include "SerializationSettings.h"
#include "Stm32IspPage.h"
#include "TAboutBox.h"
#include "TDB9HelpBox.h"
#include "TVadokispForm.h"
#include "TfmAvrFuse.h"
#include "TfmGetPassword.h"
#include "TfmP89LPC9xxFuse.h"
#include "TfmPocklarFile.h"
#include "TfmProgCount.h"
#include "TfmSTM32FOptionBytes.h"
#include "TfmSTM8L10xOB.h"
#include "TfmSTM8L15xOB.h"
#include "TfmSTM8SOptionBytes.h"
#include "SerialNoStep.h"
#include "TfmSerialNo.h"
#include "TfmSerialization.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace brimvo {

namespace {

constexpr const char* LoaderSettingSection = "LoaderSetting";

}  // namespace

// Must run after the controls, menus and handheld page exist. It looks items up in
// PopupMenuAdvance, hands od1 to three dialogs, and the last call dereferences handheldPage, N10,
// DB91 and menuLoaderHelp.
void TVadokispForm::CreateDialogs()
{
    // In the order the program has always made them.
    AboutBox = new TAboutBox(this);
    DB9HelpBox = new TDB9HelpBox(this);
    fmSTM32FOptionBytes = new TfmSTM32FOptionBytes(this);
    fmPocklarFile = new TfmPocklarFile(this);
    fmGetPassword = new TfmGetPassword(this);
    // Each dialog given settingsPath_ receives the settings file's path at construction. Every
    // dialog is parented to the window, so Qt deletes it with the window.
    fmSerialNo = new TfmSerialNo(settingsPath_, this);
    fmAvrFuse = new TfmAvrFuse(settingsPath_, this);
    fmSTM8SOptionBytes = new TfmSTM8SOptionBytes(settingsPath_, od1, this);
    fmProgCount = new TfmProgCount(settingsPath_, this);
    fmP89LPC9xxFuse = new TfmP89LPC9xxFuse(settingsPath_, this);
    fmSerialization = new TfmSerialization(settingsPath_, this);
    fmSTM8L15xOB = new TfmSTM8L15xOB(settingsPath_, od1, this);
    fmSTM8L10xOB = new TfmSTM8L10xOB(settingsPath_, od1, this);
    // Object names of the pop-up menu's actions, each paired with the member handler it should
    // trigger.
    const std::pair<const char*, void (TVadokispForm::*)()> items[] = {
        {"menuAvrFuseSetting", &TVadokispForm::menuAvrFuseSettingClick},
        {"menuSTM32FSettingOptions", &TVadokispForm::menuSTM32FSettingOptionsClick},
        {"menuSTM8SOptionSetting", &TVadokispForm::menuSTM8SOptionSettingClick},
        {"menuSTM8L15xOptionSetting", &TVadokispForm::menuSTM8L15xOptionSettingClick},
        {"menuSTM8L10xOptionSetting", &TVadokispForm::menuSTM8L10xOptionSettingClick},
        {"menuP89LPC9xxSetting", &TVadokispForm::menuP89LPC9xxSettingClick},
        {"menuSetProgCount", &TVadokispForm::menuSetProgCountClick},
        {"menuSerialNo", &TVadokispForm::menuSerialNoClick},
        {"menuSerialization", &TVadokispForm::menuSerializationClick},
    };
    // When no action has the name, findChild returns null and that entry is skipped without a
    // connection. Each handler runs inside Guarded, so a thrown error becomes a result line.
    for (const auto& [name, handler] : items)
        if (auto* item = PopupMenuAdvance->findChild<QAction*>(QString::fromLatin1(name)))
            connect(item, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    // The dialog's demonstration button steps the serial number in the settings file without a
    // chip, and reports the new value as a result line.
    connect(fmSerialNo, &TfmSerialNo::IncrementDemoRequested, this, [this] {
        Guarded([this] {
            // The demonstration steps the file's number.
            if (const std::optional<std::string> next = StepSerialNumber())
                AddResultLine(SteppedSerialNoLine(*next, LanguageIndex));
            // The demo text is refreshed whether or not StepSerialNumber gave a value, from
            // SerialNoRecord as it stands then.
            fmSerialNo->ShowDemoText(SerialNoDemoText(SerialNoRecord, LanguageIndex));
        });
    });
    // The serialisation dialog's "..." button borrows the window's shared open dialog rather than
    // a dialog of its own.
    connect(fmSerialization, &TfmSerialization::OpenFileRequested, this,
            [this] { Guarded([this] { ChooseSerializationLibrary(); }); });
    // This comes last because HandheldCommands is built from fmGetPassword, which exists only
    // after the dialogs above are made.
    ConnectHandheldAndHelpItems();
}

void TVadokispForm::ConnectHandheldAndHelpItems()
{
    // Wraps any handler in Guarded. The handler is copied into the slot, so objects it holds by
    // reference must outlive the connection.
    const auto on = [this](QAction* item, std::function<void()> handler) {
        connect(item, &QAction::triggered, this, [this, handler] { Guarded(handler); });
    };
    // Finds an action by object name anywhere below the given menu. It yields null when there is
    // none.
    const auto item = [](QMenu* menu, const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };
    on(N10, [this] { N10Click(); });
    on(DB91, [this] { DB91Click(); });
    on(menuLoaderHelp, [this] { menuLoaderHelpClick(); });

    // The unique_ptr owns the commands object, so it lives as long as the window and its
    // connections below.
    handheldCommands =
        std::make_unique<HandheldCommands>(*handheldPage, LanguageIndex, *od1, *fmGetPassword, IspCodeProtectPwd);
    // The lambdas below capture this reference, not the unique_ptr. They stay bound to the object
    // made here.
    HandheldCommands& handheld = *handheldCommands;
    connect(handheldPage->bitbtnUpdateFirmware, &QPushButton::clicked, this,
            [this, &handheld] { Guarded([&handheld] { handheld.bitbtnUpdateFirmwareClick(); }); });
    on(item(handheldPage->PopupMenuUpdate, "menuEnUpdateDriverDisk"),
       [&handheld] { handheld.menuEnUpdateDriverDiskClick(); });
    // The slot items are named menuSlot1 to menuSlot16, while menuSlotClick takes a zero-based
    // index. For example, menuSlot1 passes 0 and menuSlot16 passes 15.
    for (std::uint32_t n = 1; n <= 16; ++n)
        on(item(handheldPage->PopupMenuUpdate, ("menuSlot" + std::to_string(n)).c_str()),
           [&handheld, n] { handheld.menuSlotClick(n - 1); });
    // Kept in a vector so the lambda below can copy the three pointers. Indexes 0, 1 and 2 follow
    // the order listed here.
    const std::vector<QAction*> passwordItems = {item(PopupMenuAdvance, "menuSetDecodePwd"),
                                                 item(PopupMenuAdvance, "menuSetAccessPwd"),
                                                 item(PopupMenuAdvance, "menuSetAuthorInfo")};
    on(passwordItems[0], [&handheld] { handheld.menuSetDecodePwdClick(); });
    on(passwordItems[1], [&handheld] { handheld.menuSetAccessPwdClick(); });
    on(passwordItems[2], [&handheld] { handheld.menuSetAuthorInfoClick(); });
    // The password items reach the handheld too.
    connect(handheldPage, &HandheldPage::OperationRunning, this, [passwordItems](bool running) {
        for (QAction* passwordItem : passwordItems)
            passwordItem->setEnabled(!running);
    });
}

// --- The handheld page's host ----------------------------------------------------------

void TVadokispForm::ShowResultsFromTop()
{
    // The caret is moved to the start, so the newline is inserted above the existing lines.
    // setTextCursor also scrolls the view to that caret.
    QTextCursor cursor = memoResult->textCursor();
    cursor.movePosition(QTextCursor::Start);
    memoResult->setTextCursor(cursor);
    memoResult->insertPlainText(QStringLiteral("\n"));
}

std::string TVadokispForm::ProgramFileForHandheld()
{
    // With no file named, the open-file handler runs first. The edit's text is then read again and
    // returned as it stands.
    if (edFileName->text().isEmpty())
        bitbtnOpenFileClick();
    return edFileName->text().toStdString();
}

ProjectInputs TVadokispForm::HandheldProjectInputs()
{
    // Gathers the inputs a handheld project needs from the pages, the option dialogs and the
    // settings file.
    ProjectInputs in;
    in.Stm32OptionBytes = tsSTMISP->OptionBlockOfEdits();
    in.Stm8S = fmSTM8SOptionBytes->Texts();
    in.Stm8L15 = fmSTM8L15xOB->Texts();
    in.Stm8L10 = fmSTM8L10xOB->Texts();
    in.Avr = fmAvrFuse->Settings();
    in.P89 = fmP89LPC9xxFuse->Texts();
    in.LpcCrystalKHz = tsNXPISP->CrystalValueOfEdit();
    // An unreadable address or step would stamp every chip alike.
    if (const SerialNoSettings serial = fmSerialNo->Settings(); serial.cbUseID != 0)
        in.UnusableSerialNoEdit = UnreadableSerialNoEdit(serial);
    // ReadSerialNoSetting runs before SerialNoRecord is copied, so the copy is taken after that
    // read.
    ReadSerialNoSetting();
    in.SerialNo = SerialNoRecord;
    in.CountText = fmProgCount->medProgCount->text().toStdString();
    in.CountPasswordText = fmProgCount->medProgCountPwd->text().toStdString();
    in.IspCodeProtectPwd = IspCodeProtectPwd;
    // Read, never written: handhelds made with other keys only accept those.
    const PrivateProfile settings(settingsPath_);
    // When a key is missing, DefaultCountKeyText or DefaultCipherKeyText is used. The profile
    // object is const here and is only read.
    in.CountKeyText = settings.ReadString(LoaderSettingSection, "CountKeyText", DefaultCountKeyText);
    in.CipherKeyText = settings.ReadString(LoaderSettingSection, "CipherKeyText", DefaultCipherKeyText);
    in.Language = LanguageIndex;
    return in;
}

void TVadokispForm::N10Click()
{
    // exec shows the about box modally, so the handler returns once it is closed.
    AboutBox->exec();
}

void TVadokispForm::DB91Click()
{
    // show is modeless: the box stays open beside the window, and a repeated click shows the same
    // instance.
    DB9HelpBox->show();
}

void TVadokispForm::menuLoaderHelpClick()
{
    // The manual is located relative to the folder holding the settings file. Opening the
    // resulting URL is passed in as a callback using the desktop's default handler.
    OpenLoaderManual(LoaderManualResource, QFileInfo(QString::fromStdString(settingsPath_)).absolutePath(),
                     [](const QUrl& url) { return QDesktopServices::openUrl(url); });
}

void TVadokispForm::ChooseSerializationLibrary()
{
    // Language index 0 selects the Chinese texts; any other value selects English.
    const bool chinese = LanguageIndex == 0;
    od1->setWindowTitle(QString::fromUtf8(chinese ? "选择反拷贝DLL" : "Select AntiCopy DLL"));
    // The libraries are shared objects here.
    od1->setNameFilter(QString::fromUtf8(chinese ? "文件格式dll (*.so *.so.* *.dll)" : "File format:dll (*.so *.so.* *.dll)"));
    // The library path changes only when the dialog is accepted with at least one file. The first
    // selected file is used.
    if (od1->exec() == QDialog::Accepted && !od1->selectedFiles().isEmpty())
        fmSerialization->SetLibraryPath(od1->selectedFiles().constFirst());
}

void TVadokispForm::WriteDialogSettings(PrivateProfile& profile) const
{
    // Others may have changed the section since (taken numbers): only what
    // the operator changed is written.
    WriteSerialNoChanges(profile, fmSerialNo->FileSection, fmSerialNo->Settings());
    WriteSerializationSettings(profile, fmSerialization->Settings());
    fmProgCount->WriteSettings(profile);
    fmAvrFuse->WriteSettings(profile);
    fmSTM8SOptionBytes->WriteSettings(profile);
    fmSTM8L15xOB->WriteSettings(profile);
    fmSTM8L10xOB->WriteSettings(profile);
    fmP89LPC9xxFuse->WriteSettings(profile);
}

void TVadokispForm::menuAvrFuseSettingClick()
{
    // The language is set each time, just before the modal exec, so the dialog follows a language
    // switch made after it was created. The handlers below follow the same rule.
    fmAvrFuse->Language = LanguageIndex;
    fmAvrFuse->exec();
}

void TVadokispForm::menuSTM8SOptionSettingClick()
{
    fmSTM8SOptionBytes->Language = LanguageIndex;
    fmSTM8SOptionBytes->exec();
}

void TVadokispForm::menuSTM8L15xOptionSettingClick()
{
    fmSTM8L15xOB->Language = LanguageIndex;
    fmSTM8L15xOB->exec();
}

void TVadokispForm::menuSTM8L10xOptionSettingClick()
{
    fmSTM8L10xOB->Language = LanguageIndex;
    fmSTM8L10xOB->exec();
}

void TVadokispForm::menuP89LPC9xxSettingClick()
{
    fmP89LPC9xxFuse->Language = LanguageIndex;
    fmP89LPC9xxFuse->exec();
}

void TVadokispForm::menuSetProgCountClick()
{
    fmProgCount->Language = LanguageIndex;
    fmProgCount->exec();
}

}  // namespace brimvo
