// The one definition of the library's, the class's and the interfaces' GUIDs.
#include <windows.h>

// Must come between windows.h and the generated header.
#include <initguid.h>

#include "Quillmoor_h.h"
