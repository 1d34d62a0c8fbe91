#include "TfmSerialization.h"

#include "AppMessageBox.h"
#include "ControlNames.h"
#include "PrivateProfile.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimvo {

namespace {

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

}  // namespace

TfmSerialization::TfmSerialization(const std::string& settingsPath, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmSerialization"));
    CreateControls();
    CreateProfileIfMissing(settingsPath);
    const SerializationSettings settings = ReadSerializationSettings(PrivateProfile(settingsPath));
    cbEnableSerialization->setChecked(settings.cbEnableSerialization != 0);
    edBrimvoDllFileName->setText(QString::fromStdString(settings.edBrimvoDllFileName));
    acceptedPath_ = LibraryPathAccepted(settings.edBrimvoDllFileName) ? edBrimvoDllFileName->text() : QString();

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bitbtnOpenFile, &QPushButton::clicked, this, &TfmSerialization::OpenFileRequested);
    connect(edBrimvoDllFileName, &QLineEdit::editingFinished, this, [this] { AcceptLibraryPath(); });
    edBrimvoDllFileName->installEventFilter(this);
}

void TfmSerialization::CreateControls()
{
    auto* column = new QVBoxLayout(this);
    cbEnableSerialization = Named(new QCheckBox(U("使能代码反拷贝"), this), "cbEnableSerialization");
    column->addWidget(cbEnableSerialization);

    gbDLL = Named(new QGroupBox(U("指定实现代码反拷贝的动态连接库:"), this), "gbDLL");
    auto* file = new QHBoxLayout(gbDLL);
    edBrimvoDllFileName = Named(new QLineEdit(gbDLL), "edBrimvoDllFileName");
    edBrimvoDllFileName->setMinimumWidth(edBrimvoDllFileName->fontMetrics().averageCharWidth() * 48);
    bitbtnOpenFile = Named(new QPushButton(QStringLiteral("..."), gbDLL), "bitbtnOpenFile");
    bitbtnOpenFile->setMaximumWidth(32);
    file->addWidget(edBrimvoDllFileName, 1);
    file->addWidget(bitbtnOpenFile);
    column->addWidget(gbDLL);

    lbDllInfo = Named(new QLabel(U("Brimvo will invoke this DLL"), this), "lbDllInfo");
    lbDllInfo->setWordWrap(true);
    column->addWidget(lbDllInfo);

    auto* buttons = new QHBoxLayout;
    btnOk = Named(new QPushButton(QStringLiteral("Ok"), this), "btnOk");
    btnOk->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    column->addLayout(buttons);
    setWindowTitle(U("Serialization the Code, Make Crack and Copy much more difficult"));
}

SerializationSettings TfmSerialization::Settings() const
{
    SerializationSettings s;
    s.cbEnableSerialization = cbEnableSerialization->isChecked() ? 1 : 0;
    s.edBrimvoDllFileName = edBrimvoDllFileName->text().toStdString();
    return s;
}

void TfmSerialization::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfmSerialization::FormShow()
{
    if (LanguageIndex != 0 && LanguageIndex != 1)
        return;
    const bool chinese = LanguageIndex == 0;
    setWindowTitle(U(chinese ? "代码反拷贝功能设置" : "Serialization the Code, Make Crack and Copy much more difficult"));
    cbEnableSerialization->setText(U(chinese ? "启用代码反拷贝" : "Enable AntiCopy"));
    lbDllInfo->setText(U(chinese ? "Brimvo将调用此DLL来实现代码反拷贝" : "Brimvo will invoke this DLL"));
    gbDLL->setTitle(U(chinese ? "指定实现代码反拷贝的动态连接库:" : "the DLL to do AntiCopy:"));
}

void TfmSerialization::SetLibraryPath(const QString& path)
{
    edBrimvoDllFileName->setText(path);
    AcceptLibraryPath();
}

bool TfmSerialization::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edBrimvoDllFileName && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        edBrimvoDllFileName->clear();
        acceptedPath_.clear();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool TfmSerialization::AcceptLibraryPath()
{
    if (LibraryPathAccepted(edBrimvoDllFileName->text().toStdString())) {
        acceptedPath_ = edBrimvoDllFileName->text();
        return true;
    }
    const std::string text = LanguageIndex == 0
        ? "请填写库文件的完整路径（以/开头）：单独的文件名或相对路径会沿系统的库搜索路径去找，可能调入别的库"
        : "Give the library's full path (starting with /): a bare or relative name would be searched for along "
          "the system's library path and could load another library";
    edBrimvoDllFileName->setText(acceptedPath_);
    AppMessageBox(text.c_str(), windowTitle().toStdString().c_str(), MB_OK | MB_ICONWARNING);
    return false;
}

void TfmSerialization::done(int result)
{
    if (AcceptLibraryPath())
        QDialog::done(result);
}

}  // namespace brimvo
