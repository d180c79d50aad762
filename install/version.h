// The product version of this build, kept in the program as a marker text
// that names this unit and ends in "Ver" and the version, so that the version
// of a setup.exe can be read from its bytes as well as shown by the program.
#pragma once

// The marker itself; ends in "Ver" and the version ("Ver4.80" by default).
// A C name, so that the link of setup.exe can keep it by name even before
// anything shows it.
extern "C" const char kVersionMarker[];

// The text after the first "Ver" in the marker ("4.80" by default), UTF-8, in a static
// buffer filled at the first call; never null.
const char* ProductVersionText();
