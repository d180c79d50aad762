// The installer's application object.
#pragma once

#include "tapp.h"

class TInstApp : public TApp {
public:
    using TApp::TApp;
    ~TInstApp() override = default;

    // Called by RunLoop before its loop: creates the setup dialog, modeless
    // and without owner, as the main window.  The loop ends when it goes.
    bool CreateMainWindow() override;
};

// The usage message and its caption.
extern const char kUsageText[];
extern const char kUsageCaption[];
