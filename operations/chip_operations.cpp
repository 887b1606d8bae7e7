#include "chip_operations.h"

#include "programmer_link.h"

ChipOperations::ChipOperations(ProgrammerLink &link, OperatorPanel &panel) : link_(link), panel_(panel) {}

QString IdentityText(const unsigned char *reply) {
    return QString::asprintf("Ормис-24\n\nВерсия: %01x.%01x\n\nСерийный номер: %02x %02x %02x %02x", reply[2],
                             reply[3], reply[4], reply[5], reply[6], reply[7]);
}

bool ChipOperations::openPort() {
    if (link_.port().Open())
        return true;
    QString error;
    if (link_.port().SetOpen(true, &error))
        return true;
    panel_.MessageDlg(error, MsgDlgType::Error);
    return false;
}

void ChipOperations::IdentifyProgrammer() {
    if (Busy)
        return;
    Busy = true;
    if (openPort()) {
        link_.SendIdentify();
        if (link_.WaitReply(IdentityReply, ReplyTimeoutTenths)) {
            link_.ResetReply();
            panel_.MessageDlg(IdentityText(link_.RxBuffer.data()), MsgDlgType::Information);
        } else {
            panel_.MessageDlg(MsgNoConnection, MsgDlgType::Error);
        }
        // The device is released only after the user has closed the box.
        link_.ReleaseProgrammer(ClosingRequest::Release);
    }
    Busy = false;
}
