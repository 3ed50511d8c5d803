// The compiler's plugin interface, in the order its headers need.
#pragma once

// clang-format off
#include "gcc-plugin.h"
#include "plugin-version.h"
#include "tree.h"
#include "stringpool.h"
#include "attribs.h"
#include "diagnostic.h"
#include "cpplib.h"
#include "substring-locations.h"
#include "opts.h"
#include "toplev.h"
// clang-format on
