// The disc image check: opens an image as the game's CD drive does, in a process of its own, on a
// heap where libcdio's faults fault at once.
#include "platform/CDImageCheck.h"
#include "platform/GuardedHeap.h"

int main(int argc, char** argv)
{
    RunCDImageCheck(argc, argv, &GuardBlockStarts);
}
