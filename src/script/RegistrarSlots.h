#pragma once

#include "script/Registrars.h"

// What the host's start-up pass reads of the registrar slots; other folders only fill them.

// The registrar of a slot, or null when it is empty.
FRegistrar GetRegistrar(ERegistrar slot);
// The slot's name, for reports; "" outside the slots.
const char* RegistrarName(ERegistrar slot);
