// The window framework in one include.
#pragma once

#include "tapp.h"
#include "tdlg.h"
#include "tsubclass.h"
#include "twin.h"
#include "winhash.h"
