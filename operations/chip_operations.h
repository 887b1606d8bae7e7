#pragma once

#include "operator_panel.h"

class ProgrammerLink;

// The operations that talk to the programmer. Each runs to its end inside the click handler
// that started it; the window stays live meanwhile, so Busy turns away a second start.
class ChipOperations {
public:
    ChipOperations(ProgrammerLink &link, OperatorPanel &panel);

    bool Busy = false;

    // The "i" button: asks the device for its version and serial number and shows them.
    void IdentifyProgrammer();

private:
    bool openPort();

    ProgrammerLink &link_;
    OperatorPanel &panel_;
};

// The identification text for an identity reply whose fields start at reply[2].
QString IdentityText(const unsigned char *reply);
