// The installer's application object.
#pragma once

#include "tapp.h"

class TInstApp : public TApp {
public:
    using TApp::TApp;
    ~TInstApp() override = default;

    // Called by RunLoop before its loop.  Until the setup dialog exists, the
    // main window of an interactive start is the usage message: it ends the
    // application when it is closed.
    bool CreateMainWindow() override;
};

// The usage message and its caption.
extern const char kUsageText[];
extern const char kUsageCaption[];
