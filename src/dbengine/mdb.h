// libmdb's header, for C++: it includes glib inside its extern "C" block,
// where glib's C++ parts cannot compile; glib included first is skipped there.
#pragma once

#include <glib.h>
// (glib first)
#include <mdbtools.h>
