#pragma once

// Inside the math routine table only: puts the SSE routines into the entries of the
// transforms (slots 5 to 14). false when this build carries no SSE set.
bool InstallSSERoutines();
