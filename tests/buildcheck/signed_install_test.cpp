// The setup.exe that a build signed (left by Build.Signing) still installs:
// the signature sits after the image, where the payload read in place must
// not be disturbed by it.
#include <gtest/gtest.h>

#include <string>

#include "installed.h"
#include "setuprun.h"
#include "signed_setup.h"
#include "testlib.h"

namespace {

using SignedSetup = vt::SetupRun;

TEST_F(SignedSetup, InstallsSilently)
{
    ASSERT_TRUE(vt::Exists(VELTO_SIGNED_SETUP_W)) << "no signed setup.exe: see the Build.Signing test";
    vt::TestFolder base(L"signed-install");
    std::wstring folder = base / L"Velto";
    vt::Process setup;
    ASSERT_TRUE(setup.Start(L"\"" VELTO_SIGNED_SETUP_W L"\" /SILENT /INSTDIR=\"" + folder + L"\""));
    ASSERT_EQ(0u, setup.Wait(60000));
    vt::ExpectInstalled(folder);
    // Started by the install's last step: the run got to its end.
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartLine(folder, ""), Starts()[0]);
    vt::EndProductProcesses(); // before its folder goes
}

} // namespace
