// The chief header: the services every subsystem uses.
#pragma once
#include <cstdint>
#include <cstddef>

#include "core/log.h"
#include "core/random.h"
