// The inputs' old home, for code not yet moved to inputs.h.
#pragma once

#include "inputs.h"
