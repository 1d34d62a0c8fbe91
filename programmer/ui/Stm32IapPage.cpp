#include "Stm32IapPage.h"

#include "FormControls.h"
#include "MainFormSettings.h"

#include <QGroupBox>
#include <QVBoxLayout>

namespace brimvo {

Stm32IapPage::Stm32IapPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsSTMIAPFree"));
    auto* page = new QVBoxLayout(this);

    groupBurnVadokIAP = Named(new QGroupBox(this), "groupBurnVadokIAP");
    auto* burn = new QVBoxLayout(groupBurnVadokIAP);
    lbAllowIAPPassword = Label(groupBurnVadokIAP, "lbAllowIAPPassword");
    edUserPassword2EnWrite = Edit(groupBurnVadokIAP, "edUserPassword2EnWrite");
    btnBurnIAP = Button(groupBurnVadokIAP, "btnBurnIAP");
    ed1 = Edit(groupBurnVadokIAP, "ed1");
    ed1->hide();
    burn->addWidget(lbAllowIAPPassword);
    burn->addWidget(edUserPassword2EnWrite);
    burn->addWidget(btnBurnIAP);
    page->addWidget(groupBurnVadokIAP);

    groupUseVadokIAP = Named(new QGroupBox(this), "groupUseVadokIAP");
    auto* use = new QVBoxLayout(groupUseVadokIAP);
    medUserPassword2EnWrite = Edit(groupUseVadokIAP, "medUserPassword2EnWrite");
    medUserPassword2EnWrite->setEchoMode(QLineEdit::Password);
    medUserPassword2EnWrite->setText(QString::fromLatin1(DefaultIapPassword));
    SelectAllOnClick(medUserPassword2EnWrite);
    btnDownThroughIAP = Button(groupUseVadokIAP, "btnDownThroughIAP");
    btnConnectIAP = Button(groupUseVadokIAP, "btnConnectIAP");
    btnConnectIAP->hide();
    btnIAPHelp = Button(groupUseVadokIAP, "btnIAPHelp");
    use->addWidget(medUserPassword2EnWrite);
    use->addWidget(btnDownThroughIAP);
    use->addWidget(btnIAPHelp);
    page->addWidget(groupUseVadokIAP);
    page->addStretch(1);
}

void Stm32IapPage::ApplySettings(const MainFormSettings& s)
{
    edUserPassword2EnWrite->setText(QString::fromStdString(s.edUserPassword2EnWrite));
}

void Stm32IapPage::CollectSettings(MainFormSettings& s) const
{
    s.edUserPassword2EnWrite = edUserPassword2EnWrite->text().toStdString();
}

}  // namespace brimvo
