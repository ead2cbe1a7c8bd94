// The whole 16-bit Windows interface of this stand-in.
#pragma once

#include "win16/types.h"
#include "win16/kernel.h"
#include "win16/user.h"
#include "win16/gdi.h"
#include "win16/drawdib.h"
#include "win16/commdlg.h"
