#include "QuorvelDesktop/Views/RowStates.h"
