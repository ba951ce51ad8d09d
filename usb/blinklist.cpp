// tlinklist has no out-of-line members; this unit anchors its vtable.
#include "blinklist.h"
