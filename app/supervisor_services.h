// The supervisor's services bound to the program's real components.
#pragma once
#include "core/supervisor.h"

const SupervisorServices* DefaultSupervisorServices();
