// Shadows <stdlib.h> for load_file.cpp in the host test build.
#pragma once
#include "fake_system.h"
